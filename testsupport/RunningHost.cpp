/*
 * Sets up a camera host for tests. It creates a private folder, runs the registration tool on the
 * module to completion, and can create shared image memory filled with a pattern. It also creates
 * the manual-reset DataReady event, then starts dmhost with its log and dump folder inside the
 * private folder. The accessors then read that log, the dump files and the shared memory.
 */
#include "testsupport/RunningHost.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "plugin/interfaces/SharedImageHeader.h"

namespace marlccd_test {

std::string ModulePath() {
    return BuiltProgram("plugin/marlccd/libMarlCCD.so");
}

std::string Module32Path() {
    return BuiltProgram("plugin/marlccd/libMarlCCD32.so");
}

RunningHost::RunningHost(std::vector<std::string> options, std::uint64_t memoryBytes,
                         const std::string& module) {
    // The process id plus the object's address keeps the folders of several hosts in one process,
    // or in processes side by side, from colliding.
    folder_ =
        std::filesystem::temp_directory_path() / ("marlccd-rig-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // Registration finishes before any memory, event or host exists, so the host finds the module
    // registered.
    ChildProcess({BuiltProgram("plugin/regsvr/marlccd-regsvr"), module}).wait();
    if (memoryBytes > 0) {
        memory_ = win::SharedMemory::create(kSharedImageMemoryName, memoryBytes);
        // The memory holds the fill pattern before dmhost starts, so anything the host writes
        // later shows as changed bytes.
        refill();
    }
    event_ = win::NamedEvent::create(kDataReadyEventName, win::NamedEvent::Reset::Manual, false);
    std::vector<std::string> args = {"--plugin",   module,
                                     "--sensor",   "4096x4096",
                                     "--log",      (folder_ / "calls.log").string(),
                                     "--dump-dir", (folder_ / "dumps").string()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.begin(), BuiltProgram("sim/dmhost/dmhost"));
    host_ = std::make_unique<ChildProcess>(args, ChildOptions::Server());
    // A refused start-up prints its error before "ready".
    firstLine_ = host_->readLine().value_or("");
    // After an error line, the next line is read and discarded. firstLine_ keeps the error for the
    // test.
    if (firstLine_.rfind("Error:", 0) == 0 || firstLine_.rfind("MessageBox:", 0) == 0) host_->readLine();
}

RunningHost::~RunningHost() {
    // The host object is released before its folder is deleted.
    host_.reset();
    std::filesystem::remove_all(folder_);
}

std::vector<std::string> RunningHost::logLines() const {
    std::ifstream in(folder_ / "calls.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> RunningHost::callsSince(std::size_t from, const std::string& prefix) const {
    const auto lines = logLines();
    std::vector<std::string> out;
    // `from` is a line index, so a test can note logLines().size() before an action and ask only
    // for later calls. A `from` past the end gives an empty result.
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i]);
    }
    return out;
}

namespace {

std::vector<std::filesystem::path> dumpsOf(const std::filesystem::path& folder, const std::string& kind) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // A name matches when it is not hidden and ends in "-<kind>.raw". For kind "image" and
        // "0003-image.raw" (14 characters), the suffix starts at 5 and the '-' sits at 4.
        if (name[0] != '.' && name.size() > kind.size() + 4 &&
            name.compare(name.size() - kind.size() - 4, std::string::npos, kind + ".raw") == 0 &&
            name[name.size() - kind.size() - 5] == '-') {
            found.push_back(entry.path());
        }
    }
    // Sorted by path, so the last entry is the one newestDump reads.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The file is read whole as bytes. A missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<std::uint8_t> RunningHost::newestDump(const std::string& kind) const {
    const auto found = dumpsOf(folder_ / "dumps", kind);
    return found.empty() ? std::vector<std::uint8_t>{} : readFile(found.back());
}

std::vector<std::vector<std::uint8_t>> RunningHost::dumps(const std::string& kind) const {
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& path : dumpsOf(folder_ / "dumps", kind)) all.push_back(readFile(path));
    return all;
}

std::size_t RunningHost::dumpCount(const std::string& kind) const {
    return dumpsOf(folder_ / "dumps", kind).size();
}

// The host must have been created with memory, and offset + 4 must lie within it. memcpy avoids an
// unaligned read.
std::uint32_t RunningHost::word(std::size_t offset) const {
    std::uint32_t value = 0;
    std::memcpy(&value, memory_->data() + offset, 4);
    return value;
}

float RunningHost::elapsedWord() const {
    float value = 0;
    std::memcpy(&value, memory_->data() + offsetof(SharedImageHeader, elapsedSecond), 4);
    return value;
}

bool RunningHost::untouchedFrom(std::uint64_t from) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory_->data());
    // `from` must not exceed memorySize().
    return std::all_of(bytes + from, bytes + memory_->size(), [](std::uint8_t b) { return b == 0xA5; });
}

// The fill is restored, with the marker in the first two 32-bit words.
void RunningHost::refill() {
    std::memset(memory_->data(), 0xA5, memory_->size());
    const std::uint32_t marker = 0xDEADBEEF;
    std::memcpy(memory_->data(), &marker, 4);
    std::memcpy(memory_->data() + 4, &marker, 4);
}

}  // namespace marlccd_test
