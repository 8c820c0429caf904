#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Little-endian field access for records that cross a socket, one field at a time.
namespace platform {

static_assert(std::endian::native == std::endian::little, "wire records are little-endian");

template <typename T>
inline void putField(uint8_t* record, size_t offset, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(record + offset, &value, sizeof value);
}

template <typename T>
inline T getField(const uint8_t* record, size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

}  // namespace platform
