/*
 * Turns float images and spectra into 0..255 display levels. toDisplay maps values linearly
 * between the histogram range that cuts 0.5% off each end. spectrumToDisplay inverse-transforms a
 * square spectrum, unpads it and divides by the pixel count before that mapping. binToDisplay
 * forward-transforms an image in place, keeps only the lowest a x a frequencies and displays the
 * result, which bins the image in Fourier space.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "mrc/func.h"
#include "mrc/safefft.h"

namespace {

template <typename Out>
void toDisplay(Out* out, float* v, int n) {
    float lo;
    float hi;
    histMinMax(v, n, lo, hi, 0.005f);
    // A flat image has no range to map, so the output keeps its previous contents.
    if (lo >= hi) return;
    for (int i = 0; i < n; ++i) {
        int level;
        // Written as !(v > lo) so that NaN also maps to level 0.
        if (!(v[i] > lo))
            level = 0;
        else if (v[i] >= hi)
            level = 255;
        else
            level = static_cast<int>((v[i] - lo) * 255 / (hi - lo));
        out[i] = static_cast<Out>(static_cast<unsigned char>(level));
    }
}

// Inverse-transforms an a x a spectrum in FFT layout (changed in place), normalises it and scales it.
template <typename Out>
void spectrumToDisplay(Out* out, float* spec, int a) {
    ifft2d_safe(spec, DIM(a, a));
    std::vector<float> image(std::int64_t{a} * a);
    fft2buf(image.data(), spec, DIM(a, a));
    // Divides each value by a*a, the pixel count. For example, a = 256 divides by 65536.
    const float norm = static_cast<float>(a) * static_cast<float>(a);
    for (float& v : image) v /= norm;
    toDisplay(out, image.data(), a * a);
}

template <typename Out>
void binToDisplay(Out* out, int a, float* img, DIM d) {
    // Needs an even a no larger than either side, and an even width. Anything else returns and
    // leaves out untouched.
    if (!out || !img || a < 2 || a % 2 != 0 || a > d.x || a > d.y || d.x % 2 != 0) return;
    fft2d_safe(img, d);
    const int half = a / 2;
    const std::int64_t stride = a + 2;
    const std::int64_t imStride = d.x + 2;
    // Each kept row holds half + 1 complex values, one pair of floats each, for x frequencies
    // 0..a/2.
    const std::size_t rowBytes = (half + 1) * 2 * sizeof(float);
    std::vector<float> spec(std::int64_t{a} * stride, 0.0f);
    for (int r = 0; r < half; ++r) {
        std::memcpy(&spec[r * stride], img + r * imStride, rowBytes);
        // The top half rows keep the low positive row frequencies, and the bottom half takes the
        // negative ones from the end of the full spectrum. For example, a = 4 from d.y = 8 copies
        // rows 0 and 1 to rows 0 and 1, and rows 7 and 6 to rows 3 and 2.
        std::memcpy(&spec[(a - 1 - r) * stride], img + (d.y - 1 - r) * imStride, rowBytes);
    }
    spectrumToDisplay(out, spec.data(), a);
}

}  // namespace

void buf2Disp(char* out, float* v, int n) {
    toDisplay(out, v, n);
}

void buf2DispShort(short* out, float* v, int n) {
    toDisplay(out, v, n);
}

void BinFFTDispBufToChar(char* out, int a, float* img, DIM d) {
    binToDisplay(out, a, img, d);
}

void BinFFTDispBufToChar(short* out, int a, float* img, DIM d) {
    binToDisplay(out, a, img, d);
}

void DispFFTToDispShort(short* out, float* spec, int a) {
    if (!out || !spec || a < 2 || a % 2 != 0) return;
    // Works on a copy so the caller's spectrum survives the in-place inverse transform.
    std::vector<float> copy(spec, spec + std::int64_t{a} * (a + 2));
    spectrumToDisplay(out, copy.data(), a);
}
