#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

namespace dmhost {

// The host's test record: one line per host call and script in the log file, and a file per buffer
// handed to the plug-in in the dump folder ("000001-frame.raw", numbered in order). Either may be off.
class CallLog {
public:
    CallLog(const std::string& logPath, std::filesystem::path dumpDir);
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    void line(const std::string& text);
    void dump(const std::string& kind, std::span<const std::uint8_t> bytes);

private:
    std::mutex lock_;
    std::FILE* log_ = nullptr;
    std::filesystem::path dumpDir_;
    unsigned dumps_ = 0;
};

// A script's text as one log line: backslashes and line ends escaped.
std::string EscapedText(const std::string& text);

}  // namespace dmhost
