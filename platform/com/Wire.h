#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/com/Buffer.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

namespace com {

// Builds one message of the call protocol: every value little-endian, field by field.
class Writer {
public:
    void bytes(const void* data, std::size_t size) {
        if (size == 0) return;
        const std::size_t at = buffer_.size();
        buffer_.resize(at + size);
        std::memcpy(buffer_.data() + at, data, size);
    }
    template <class T>
    void value(T v) {
        static_assert(std::is_arithmetic_v<T>);
        bytes(&v, sizeof v);  // the hosts are little-endian, as the system's records require
    }
    void guid(const GUID& g);
    void bstr(BSTR text);
    // A VARIANT of the types the camera interfaces carry; false for any other type.
    bool variant(const VARIANT& v);

    Buffer& buffer() { return buffer_; }

private:
    Buffer buffer_;
};

// Reads one message; every read checks the bytes left, so a short or lying message only fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool bytes(void* out, std::size_t size) {
        if (size > data_.size() - offset_) return false;
        if (size > 0) std::memcpy(out, data_.data() + offset_, size);
        offset_ += size;
        return true;
    }
    template <class T>
    bool value(T& v) {
        static_assert(std::is_arithmetic_v<T>);
        return bytes(&v, sizeof v);
    }
    bool guid(GUID& g);
    bool bstr(BSTR& text);     // allocates; the caller owns the result
    bool variant(VARIANT& v);  // v must be empty; the caller owns the result
    // Reads a variant into `caller`: an array of the caller's own type and shape is copied into
    // the caller's array; any other value replaces the caller's.
    bool variantInto(VARIANT& caller);
    std::size_t left() const { return data_.size() - offset_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

}  // namespace com
