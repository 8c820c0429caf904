#include "support/toolrun.h"

#include <algorithm>
#include <filesystem>

namespace toolrun {

// Builds an argv from the program name and the arguments, runs the entry with string streams for
// output and errors, and returns the status with both texts.
Result run(Entry entry, const char* program, const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into words, which is not resized afterwards and outlives the call; the
    // trailing null follows the argv convention.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    int status = entry(static_cast<int>(words.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to compare them with
    // literal lists.
    std::sort(names.begin(), names.end());
    return names;
}

rawmrc::Bytes Stack::header() const {
    rawmrc::Bytes h = rawmrc::header(nx, ny, nz, mode, static_cast<int>(extended.size()));
    // Fields the output must carry over unchanged.
    rawmrc::putF32(h, 76, 1.0f);
    rawmrc::putF32(h, 80, 200.0f);
    rawmrc::putF32(h, 84, 42.5f);
    rawmrc::putI32(h, 220, 1);
    // Copies the 21 characters without a terminating zero.
    std::memcpy(&h[224], "K2 dose fractionation", 21);
    std::memcpy(&h[96], "extra words", 11);
    return h;
}

rawmrc::Bytes extendedWithGain(int prefix, int nx, int ny) {
    rawmrc::Bytes b;
    // The prefix bytes count up from 0xA0, so a prefix of 3 gives A0 A1 A2.
    for (int i = 0; i < prefix; ++i) b.push_back(static_cast<unsigned char>(0xA0 + i));
    // The gain values repeat every 7 pixels, from 0.5 up to 2.0 in steps of 0.25.
    for (int i = 0; i < nx * ny; ++i) rawmrc::appendF32(b, 0.5f + 0.25f * static_cast<float>(i % 7));
    return b;
}

Stack k2Stack(int nx, int ny, int nz) {
    Stack s;
    s.nx = nx;
    s.ny = ny;
    s.nz = nz;
    s.mode = 5;
    // With no prefix, the extended header is just the nx * ny gain floats.
    s.extended = extendedWithGain(0, nx, ny);
    for (int i = 0; i < nx * ny * nz; ++i)
        s.frames.push_back(static_cast<unsigned char>((i * 37 + 11) % 256));
    return s;
}

}  // namespace toolrun
