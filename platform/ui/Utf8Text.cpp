#include "platform/ui/Utf8Text.h"

#include <cstring>

namespace ui {

void CopyUtf8Text(std::string_view text, char* field, size_t capacity) {
    if (capacity == 0) return;
    size_t length = text.size();
    if (length > capacity - 1) {
        length = capacity - 1;
        // Back off over continuation bytes (10xxxxxx) to the start of the character that was cut.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace ui
