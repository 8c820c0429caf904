#pragma once

#include <cstddef>
#include <string_view>

namespace ui {

// Copies text with its NUL into a fixed char field of capacity bytes. Longer text is cut to at
// most capacity - 1 bytes, on a whole UTF-8 character, so no character is left half.
void CopyUtf8Text(std::string_view text, char* field, size_t capacity);

}  // namespace ui
