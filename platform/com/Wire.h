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
    Writer() = default;
    // Writes into `target` (emptied first), keeping its memory: a buffer reused from call to call.
    explicit Writer(Buffer& target) : buffer_(target) { buffer_.clear(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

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
    Buffer own_;
    Buffer& buffer_ = own_;
};

// Arrays kept by one connection for its next calls: the array of an [in, out] argument is taken from
// here and given back when the call is answered, so a live view does not allocate and page in a new
// frame per call. Used by one call at a time.
class ArrayCache {
public:
    ArrayCache() = default;
    ArrayCache(const ArrayCache&) = delete;
    ArrayCache& operator=(const ArrayCache&) = delete;
    ~ArrayCache() { SafeArrayDestroy(kept_); }

    // An array of the element type and bounds (declaration order), the kept one when it matches;
    // its elements are left as they are. Null when none can be made.
    SAFEARRAY* take(VARTYPE elementType, USHORT dims, const SAFEARRAYBOUND* bounds);
    // Keeps the array that `v` owns, if it is one nobody has locked, and leaves `v` empty.
    void keep(VARIANT& v);

private:
    SAFEARRAY* kept_ = nullptr;
};

// Reads one message; every read checks the bytes left, so a short or lying message only fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data, ArrayCache* arrays = nullptr)
        : data_(data), arrays_(arrays) {}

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
    // Where the arrays this reader makes come from and may go back to; null: new arrays.
    ArrayCache* arrays() const { return arrays_; }

private:
    std::span<const std::uint8_t> data_;
    ArrayCache* arrays_;
    std::size_t offset_ = 0;
};

}  // namespace com
