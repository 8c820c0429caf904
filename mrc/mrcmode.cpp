/*
 * Maps MRC mode numbers to bytes per pixel and converts stored pixels of modes 0, 1, 2, 5 and 6 to
 * float. Modes 3 and 4 have a word length but no conversion.
 */
#include "mrc/mrcmode.h"

#include <cstdint>
#include <cstring>

namespace mrcmode {

namespace {

// Indexed by mode, so wordLength must check the 0..6 range before reading.
constexpr int kWordLengths[] = {1, 2, 4, 4, 8, 1, 2};

template <typename Stored>
void convert(const unsigned char* stored, float* out, long long n) {
    for (long long i = 0; i < n; ++i) {
        Stored v;
        // memcpy reads each value whatever the alignment of stored, which a pointer cast would not
        // allow.
        std::memcpy(&v, stored + i * sizeof(Stored), sizeof(Stored));
        out[i] = static_cast<float>(v);
    }
}

}  // namespace

int wordLength(int mode) {
    return mode >= 0 && mode <= 6 ? kWordLengths[mode] : 0;
}

bool convertsToFloat(int mode) {
    return mode == 0 || mode == 1 || mode == 2 || mode == 5 || mode == 6;
}

void toFloat(int mode, const unsigned char* stored, float* out, long long n) {
    switch (mode) {
        case 0:
            convert<std::int8_t>(stored, out, n);
            break;
        case 1:
            convert<std::int16_t>(stored, out, n);
            break;
        case 2:
            convert<float>(stored, out, n);
            break;
        case 5:
            convert<std::uint8_t>(stored, out, n);
            break;
        case 6:
            convert<std::uint16_t>(stored, out, n);
            break;
        // Other modes leave out unwritten.
        default:
            break;
    }
}

}  // namespace mrcmode
