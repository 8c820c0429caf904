/*
 * Drops every '&' and lowers each remaining byte, so "&File" and "FILE" both become "file".
 */
#include "platform/ui/LabelText.h"

#include <cctype>

namespace ui {

std::string PlainLabel(std::string_view text) {
    std::string plain;
    for (char c : text) {
        if (c != '&') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return plain;
}

}  // namespace ui
