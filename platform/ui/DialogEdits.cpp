/*
 * Reads edit text into typed fields the way a dialog's data exchange does. The field is written
 * only on success; otherwise it keeps its value and the message to show comes back.
 */
#include "platform/ui/DialogEdits.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>

#include "platform/ui/DialogNumbers.h"
#include "platform/win/FormatText.h"

namespace ui {

std::optional<std::string> ReadIntegerEdit(const std::string& text, long min, long max, int32_t& field,
                                           BeyondInt32 beyond) {
    const auto value = ParseDialogInteger(text);
    // Where long is wider than 32 bits, "5000000000" parses but does not fit. NotAnInteger then
    // gives "Please enter an integer.", while OutOfRange gives the range message.
    const bool fits = value && *value >= INT32_MIN && *value <= INT32_MAX;
    if (!value || (!fits && beyond == BeyondInt32::NotAnInteger)) return "Please enter an integer.";
    if (!fits || *value < min || *value > max)
        return win::FormatText("Please enter an integer between %ld and %ld.", min, max);
    field = static_cast<int32_t>(*value);
    return std::nullopt;
}

std::optional<std::string> ReadFloatEdit(const std::string& text, float& field) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtof skips leading white space and sets errno on overflow. Only blanks and tabs may follow
    // the number.
    const float value = std::strtof(begin, &end);
    if (end == begin || errno != 0) return "Please enter a number.";
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return "Please enter a number.";
    field = value;
    return std::nullopt;
}

std::optional<std::string> ReadFloatEdit(const std::string& text, float min, float max, float& field) {
    float value = field;
    if (auto bad = ReadFloatEdit(text, value)) return bad;
    // Negated so that a NaN, which fails every comparison, is rejected too.
    if (!(value >= min && value <= max)) {
        return win::FormatText("Please enter a number between %g and %g.", static_cast<double>(min),
                               static_cast<double>(max));
    }
    field = value;
    return std::nullopt;
}

std::optional<std::string> ReadTextEdit(const std::string& text, size_t most, std::string& field) {
    // size() counts bytes, so a multibyte character counts more than once.
    if (text.size() > most) return win::FormatText("Enter no more than %zu characters.", most);
    field = text;
    return std::nullopt;
}

std::string FloatEditText(float value) {
    // %g drops trailing zeros: 0.5f shows "0.5", and 1234567.f shows "1.23457e+06".
    return win::FormatText("%.*g", FLT_DIG, static_cast<double>(value));
}

}  // namespace ui
