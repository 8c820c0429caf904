/*
 * Records the host's activity as text lines in a log file and as byte buffers saved as numbered
 * files in a dump folder; an empty path turns either one off. One mutex serialises line and dump,
 * so calls from several threads neither interleave lines nor share a dump number.
 */
#include "sim/dmhost/CallLog.h"

#include <fstream>

namespace dmhost {

CallLog::CallLog(const std::string& logPath, std::filesystem::path dumpDir) : dumpDir_(std::move(dumpDir)) {
    // "w" empties any earlier log. If the file cannot be opened, log_ stays null and line writes
    // nothing.
    if (!logPath.empty()) log_ = std::fopen(logPath.c_str(), "w");
    if (!dumpDir_.empty()) std::filesystem::create_directories(dumpDir_);
}

CallLog::~CallLog() {
    if (log_) std::fclose(log_);
}

void CallLog::line(const std::string& text) {
    std::lock_guard guard(lock_);
    if (!log_) return;
    std::fprintf(log_, "%s\n", text.c_str());
    std::fflush(log_);  // the tests read it while the host runs
}

void CallLog::dump(const std::string& kind, std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock_);
    if (dumpDir_.empty()) return;
    char name[64];
    // Numbers start at 1 and are padded to six digits, as in 000001-frame.raw.
    std::snprintf(name, sizeof name, "%06u-%s.raw", ++dumps_, kind.c_str());
    // Written whole under a temporary name first, so a reader never sees half a dump.
    const auto path = dumpDir_ / name;
    const auto temporary = dumpDir_ / (std::string(".") + name);
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The rename puts the finished file in place under its final name.
    std::filesystem::rename(temporary, path);
}

std::string EscapedText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            // Line ends and backslashes are escaped, so a script stays on one line and can be read
            // back unambiguously.
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace dmhost
