#include "talmera4/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string Format(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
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

void ILog::LogResultF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    LogResult(text.c_str());
}

void ILog::LogSettingChangeF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    LogSettingChange(text.c_str());
}

void ILog::LogErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    LogError(text.c_str());
}

ILog& DiscardLog() {
    static Discard discard;
    return discard;
}
