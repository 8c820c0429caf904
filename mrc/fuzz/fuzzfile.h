#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A folder of this fuzzing process, removed at exit, and the input written into it for each run.
namespace fuzzfile {

inline const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "mrcfuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        return pattern;
    }();
    return path;
}

inline std::string writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// The input as it is.
inline std::string writeInput(const std::uint8_t* data, std::size_t size) {
    return writeFile("input.mrc", data, size);
}

// The input laid out so that short inputs reach past the header: its first 96 bytes are the header's
// size, mode and extended-header words, the rest of the header is zero, and the remaining bytes follow it.
inline std::string writeExpandedInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeaderWords = 96;
    std::vector<std::uint8_t> file(1024, 0);
    std::size_t head = size < kHeaderWords ? size : kHeaderWords;
    std::copy(data, data + head, file.begin());
    file.insert(file.end(), data + head, data + size);
    return writeFile("expanded.mrc", file.data(), file.size());
}

}  // namespace fuzzfile
