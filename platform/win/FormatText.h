#pragma once

#include <cstdio>
#include <string>

namespace win {

// printf-style formatting of the programs' texts (log rows, messages, cells), cut at 2047 characters.
template <typename... Args>
std::string FormatText(const char* format, Args... args) {
    char text[2048];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace win
