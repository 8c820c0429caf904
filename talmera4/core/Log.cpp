/*
 * Builds the printf-style log calls on top of the three text channels. Each F form collects its
 * arguments, Format renders them into a string sized by a first vsnprintf pass, and LogFormatted
 * passes the text to the chosen channel through a member pointer. Subclasses therefore implement
 * only the three plain methods. DiscardLog returns one shared log that ignores every row.
 */
#include "talmera4/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string Format(const char* format, va_list args) {
    va_list measure;
    // The measuring pass uses up the list it walks, so it works on a copy and args stays fresh for
    // the real write.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A format error or empty text gives an empty string without a second pass.
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

class Discard final : public ILog {
public:
    void LogResult(const char*) override {}
    void LogSettingChange(const char*) override {}
    void LogError(const char*) override {}
};

}  // namespace

void ILog::LogFormatted(void (ILog::*channel)(const char*), const char* format, va_list args) {
    std::string text = Format(format, args);
    (this->*channel)(text.c_str());
}

void ILog::LogResultF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(&ILog::LogResult, format, args);
    va_end(args);
}

void ILog::LogSettingChangeF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(&ILog::LogSettingChange, format, args);
    va_end(args);
}

void ILog::LogErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatted(&ILog::LogError, format, args);
    va_end(args);
}

ILog& DiscardLog() {
    static Discard discard;
    return discard;
}
