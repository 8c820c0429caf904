#include "platform/win/SettingsRecord.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace win {

void TextField(RecordFields& fields, std::string& text, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    if (!fields.Reading()) {
        std::copy_n(text.begin(), std::min(text.size(), size == 0 ? 0 : size - 1), bytes.begin());
    }
    auto* reader = dynamic_cast<RecordReader*>(&fields);
    const size_t before = reader ? reader->Consumed() : 0;
    // Byte by byte, so that a field without a NUL keeps all of its characters.
    for (uint8_t& byte : bytes) fields.Field(byte);
    if (!reader) return;
    const size_t got = reader->Consumed() - before;
    if (got == 0) return;  // the file ended before the field
    const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got), 0);
    text.assign(bytes.begin(), end);
}

}  // namespace win
