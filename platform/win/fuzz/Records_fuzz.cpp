// Reads arbitrary bytes as a settings record with a field of every kind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win/Records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t u8 = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    // Room for 16 characters and a terminator; the check at the end traps when Chars leaves no
    // terminator inside these 17 bytes.
    char text[17] = "default";
    win::RecordReader reader(std::span<const uint8_t>(data, size));
    reader.Field(u8);
    reader.Chars(text);
    reader.Field(i8);
    reader.Field(u16);
    reader.Field(i16);
    reader.Field(u32);
    reader.Field(i32);
    reader.Field(u64);
    reader.Field(i64);
    reader.Field(f);
    reader.Field(d);
    // __builtin_trap turns a broken rule into a crash the fuzzer reports: text must stay
    // terminated, and the reader must never claim to have used more bytes than it was given.
    if (std::strlen(text) >= sizeof text) __builtin_trap();
    if (reader.Consumed() > size) __builtin_trap();
    return 0;
}
