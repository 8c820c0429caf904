#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace win {

template <class T>
using RecordBitsOf = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// One description of a record, field by field in its order, that serves both for writing and
// for reading it: a record's owner lists its fields once and passes a RecordWriter or a
// RecordReader. Every field is little-endian with its in-memory width, no padding between.
class RecordFields {
public:
    virtual ~RecordFields() = default;
    virtual void Field(uint8_t& value) = 0;
    virtual void Field(int8_t& value) = 0;
    virtual void Field(uint16_t& value) = 0;
    virtual void Field(int16_t& value) = 0;
    virtual void Field(uint32_t& value) = 0;
    virtual void Field(int32_t& value) = 0;
    virtual void Field(uint64_t& value) = 0;
    virtual void Field(int64_t& value) = 0;
    virtual void Field(float& value) = 0;
    virtual void Field(double& value) = 0;
    // A fixed char field of size bytes; read back, its last byte is forced to NUL.
    virtual void Chars(char* field, size_t size) = 0;
    template <size_t N>
    void Chars(char (&field)[N]) {
        Chars(field, N);
    }
    virtual bool Reading() const = 0;
};

// The ten number fields of RecordFields, each handed on to Derived's one template for all of them,
// Derived::Number(value).
template <class Derived>
class RecordNumbers : public RecordFields {
public:
    void Field(uint8_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(int8_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(uint16_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(int16_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(uint32_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(int32_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(uint64_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(int64_t& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(float& value) override { static_cast<Derived*>(this)->Number(value); }
    void Field(double& value) override { static_cast<Derived*>(this)->Number(value); }
};

class RecordWriter final : public RecordNumbers<RecordWriter> {
public:
    void Chars(char* field, size_t size) override;
    using RecordFields::Chars;
    bool Reading() const override { return false; }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    friend RecordNumbers<RecordWriter>;
    template <class T>
    void Number(T value) {
        auto bits = std::bit_cast<RecordBitsOf<T>>(value);
        for (size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

// Reads whole fields while the bytes last: a field that does not fit completely is left as it
// was, and so are all fields after it. Bytes after the last field are ignored.
class RecordReader final : public RecordNumbers<RecordReader> {
public:
    explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    void Chars(char* field, size_t size) override;
    using RecordFields::Chars;
    bool Reading() const override { return true; }

    // False once a field did not fit.
    bool Complete() const { return complete_; }
    size_t Consumed() const { return offset_; }

private:
    friend RecordNumbers<RecordReader>;
    template <class T>
    void Number(T& value) {
        if (!Take(sizeof(T))) return;
        RecordBitsOf<T> bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            bits |=
                static_cast<RecordBitsOf<T>>(static_cast<RecordBitsOf<T>>(bytes_[offset_ + i]) << (8 * i));
        }
        value = std::bit_cast<T>(bits);
        offset_ += sizeof(T);
    }
    bool Take(size_t size);
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
    bool complete_ = true;
};

// The first maxBytes bytes of a regular file (all of a shorter one); nothing when it is missing or cannot be
// read, and then problem, when given, holds the line that says why (empty for a missing file).
std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& path, size_t maxBytes,
                                                   std::string* problem = nullptr);

// Writes bytes to a new file beside path and renames it over path (see ReplacingFile), so a good file is
// replaced only by a complete new one. False when any step fails (path is then untouched).
bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace win
