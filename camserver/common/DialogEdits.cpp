/*
 * Validates the text of a dialog edit into its field. The field is written only on success, and
 * otherwise the message to show is returned.
 */
#include "camserver/common/DialogEdits.h"

#include <cerrno>
#include <cstdlib>

#include "camserver/common/ServerLog.h"
#include "platform/ui/DialogNumbers.h"

std::optional<std::string> ReadIntegerEdit(const std::string& text, long min, long max, int32_t& field) {
    const auto value = ui::ParseDialogInteger(text);
    // Values outside int32_t are rejected as not an integer before the range message is
    // considered, so a huge input never yields a range message.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return "Please enter an integer.";
    if (*value < min || *value > max)
        return FormatText("Please enter an integer between %ld and %ld.", min, max);
    field = static_cast<int32_t>(*value);
    return std::nullopt;
}

std::optional<std::string> ReadFloatEdit(const std::string& text, float& field) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared because strtof sets it only on failure; a stale value would reject a good
    // number.
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno != 0) return "Please enter a number.";
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return "Please enter a number.";
    field = value;
    return std::nullopt;
}

std::optional<std::string> ReadTextEdit(const std::string& text, size_t most, std::string& field) {
    // The limit counts bytes of the string, not displayed characters.
    if (text.size() > most) return FormatText("Enter no more than %zu characters.", most);
    field = text;
    return std::nullopt;
}
