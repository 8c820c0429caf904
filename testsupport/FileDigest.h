#pragma once

// The size and a 64-bit FNV-1a digest of a file's bytes, for tests that pin a file format byte for byte.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

struct FileDigest {
    std::uint64_t size = 0;
    std::uint64_t fnv1a = 0;
    bool operator==(const FileDigest&) const = default;
};

inline FileDigest DigestOfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    FileDigest digest{0, 0xcbf29ce484222325ull};
    for (auto byte = std::istreambuf_iterator<char>(in); byte != std::istreambuf_iterator<char>(); ++byte) {
        digest.fnv1a = (digest.fnv1a ^ static_cast<std::uint8_t>(*byte)) * 0x100000001b3ull;
        ++digest.size;
    }
    return digest;
}

// As gtest prints a pinned digest that differs.
inline std::ostream& operator<<(std::ostream& out, const FileDigest& digest) {
    return out << "{" << digest.size << ", 0x" << std::hex << digest.fnv1a << std::dec << "ull}";
}
