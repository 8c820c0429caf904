#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ui {

// An edit's text read into its field as a dialog's data exchange reads it: the field takes the value, or
// keeps its own and the framework's message comes back.

// How a whole number beyond 32 bits fails: as no integer (the camera servers' edits), or by the range check
// (Orvane's edits).
enum class BeyondInt32 { NotAnInteger, OutOfRange };

// A whole number from min to max: "Please enter an integer." or "Please enter an integer between %ld and
// %ld.".
std::optional<std::string> ReadIntegerEdit(const std::string& text, long min, long max, int32_t& field,
                                           BeyondInt32 beyond = BeyondInt32::NotAnInteger);
// A number: "Please enter a number.".
std::optional<std::string> ReadFloatEdit(const std::string& text, float& field);
// A number from min to max: also "Please enter a number between %g and %g.".
std::optional<std::string> ReadFloatEdit(const std::string& text, float min, float max, float& field);
// At most `most` characters: "Enter no more than %zu characters.".
std::optional<std::string> ReadTextEdit(const std::string& text, size_t most, std::string& field);

// The text a float edit shows: a float's six significant digits.
std::string FloatEditText(float value);

}  // namespace ui
