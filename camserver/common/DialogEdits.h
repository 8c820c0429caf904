#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// An edit's text read into its field as a dialog's data exchange reads it: the field takes the value, or
// keeps its own and the framework's message comes back.

// A whole number from min to max: "Please enter an integer." or "Please enter an integer between %ld and
// %ld.".
std::optional<std::string> ReadIntegerEdit(const std::string& text, long min, long max, int32_t& field);
// A number: "Please enter a number.".
std::optional<std::string> ReadFloatEdit(const std::string& text, float& field);
// At most `most` characters: "Enter no more than %zu characters.".
std::optional<std::string> ReadTextEdit(const std::string& text, size_t most, std::string& field);
