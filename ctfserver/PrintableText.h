#pragma once

#include <string>
#include <string_view>

// A name from outside as one line of text: each control character (below 0x20, and 0x7f) becomes "\xNN",
// so that a newline in a file name cannot start a line of its own in a row or in the output.
std::string PrintableText(std::string_view text);
