#pragma once

// Test fixtures written byte by byte, independent of the MRC class: headers, files, temporary folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rawmrc {

using Bytes = std::vector<unsigned char>;

inline void putI32(Bytes& b, std::size_t offset, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

inline void putF32(Bytes& b, std::size_t offset, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putI32(b, offset, static_cast<std::int32_t>(bits));
}

inline std::int32_t getI32(const Bytes& b, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[offset + i]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

inline float getF32(const Bytes& b, std::size_t offset) {
    std::int32_t bits = getI32(b, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void appendF32(Bytes& b, float v) {
    b.resize(b.size() + 4);
    putF32(b, b.size() - 4, v);
}

// A 1024-byte header with the sizes set and everything else zero.
inline Bytes header(int nx, int ny, int nz, int mode, int nsymbt) {
    Bytes h(1024, 0);
    putI32(h, 0, nx);
    putI32(h, 4, ny);
    putI32(h, 8, nz);
    putI32(h, 12, mode);
    putI32(h, 92, nsymbt);
    return h;
}

// The bytes of a file: header, then data.
inline Bytes join(Bytes head, const Bytes& data) {
    std::size_t at = head.size();
    head.resize(at + data.size());
    if (!data.empty()) std::memcpy(head.data() + at, data.data(), data.size());
    return head;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mrctest.XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace rawmrc
