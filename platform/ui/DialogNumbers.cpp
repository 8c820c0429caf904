/*
 * Parses an edit's integer text with strtol in base 10.
 */
#include "platform/ui/DialogNumbers.h"

#include <cerrno>
#include <cstdlib>

namespace ui {

std::optional<long> ParseDialogInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // No digits ("" or "abc") or an overflow fails. "12x" fails below, while " 12 " passes.
    if (end == begin || errno != 0) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return value;
}

}  // namespace ui
