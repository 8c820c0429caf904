#pragma once

#include <cstdarg>

// The three log channels of the output window. Callable from any thread; a call never waits for
// the user-interface thread, and rows of one channel keep the order of the calls.
class ILog {
public:
    virtual void LogResult(const char* text) = 0;
    virtual void LogSettingChange(const char* text) = 0;
    virtual void LogError(const char* text) = 0;

    // printf-style forms of the three.
    void LogResultF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogSettingChangeF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    ~ILog() = default;

private:
    void LogFormatted(void (ILog::*channel)(const char*), const char* format, va_list args);
};

// A log that drops every row; the context's log until the frame gives it its output pane.
ILog& DiscardLog();
