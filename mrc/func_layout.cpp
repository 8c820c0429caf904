/*
 * Moves float images between packed rows and the FFT layout, whose rows carry two extra floats.
 * Crops rectangles into either layout and unfolds half-plane spectra into centred display planes.
 * Every crop first goes through verifyCropSize, which shrinks the request to fit the image and to
 * a multiple of 2*bin. It writes the shrunk size back into the caller's size, and the crop copies
 * exactly that many rows and columns.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mrc/func.h"

namespace {

// Copies rows of `width` floats between buffers of different row strides.
void copyRows(float* out, std::int64_t outStride, const float* in, std::int64_t inStride, int width,
              int rows) {
    for (int r = 0; r < rows; ++r) std::memcpy(out + r * outStride, in + r * inStride, width * sizeof(float));
}

DIM cropInto(float* img, DIM imsize, float* out, int x0, int y0, DIM& size, int bin, int padding) {
    if (!img || !out) return DIM(0, 0);
    DIM s = verifyCropSize(imsize.x, imsize.y, x0, y0, size, bin);
    if (s.x == 0 || s.y == 0) return DIM(0, 0);
    // The source starts at row y0, column x0. Output rows are s.x + padding floats apart, with
    // padding 2 for the FFT layout.
    copyRows(out, s.x + padding, img + std::int64_t{y0} * imsize.x + x0, imsize.x, s.x, s.y);
    return s;
}

}  // namespace

void fft2buf(float* out, float* in, DIM d) {
    copyRows(out, d.x, in, d.x + 2, d.x, d.y);
}

void buf2fft(float* in, float* out, DIM d) {
    copyRows(out, d.x + 2, in, d.x, d.x, d.y);
}

void FFTModulusToDispBuf(float* half, float* full, DIM d) {
    if (d.x < 2 || d.y < 1) return;
    const int hx = d.x / 2;
    const int hy = d.y / 2;
    const std::int64_t stride = d.x + 2;
    for (int r = 0; r < d.y; ++r) {
        // Swaps the top and bottom halves so row frequency zero lands mid-plane. For example, d.y
        // = 8 sends row 0 to row 4 and row 5 to row 1.
        int outRow = r < hy ? r + hy : r - hy;
        // The half plane fills columns hx..d.x of each output row.
        std::memcpy(full + outRow * stride + hx, half + std::int64_t{r} * (hx + 1), (hx + 1) * sizeof(float));
    }
    for (int i = 1; i < d.y; ++i)
        for (int j = 0; j < hx; ++j) full[i * stride + j] = full[(d.y - i) * stride + d.x - j];
    // The loop starts at row 1 and never fills row 0's left half, so row 0 copies it from row 1.
    if (d.y > 1) std::memcpy(full, full + stride, hx * sizeof(float));
}

void FFTDataToLogDisp(float* modulus, float* out, int n) {
    if (n < 2) return;
    const int h = n / 2;
    const std::int64_t inStride = (n + 2) / 2;
    // Log scaling compresses the modulus range for display. The input rows are (n + 2) / 2 values
    // apart.
    auto display = [](float x) { return std::log(1.0f + 5e-5f * x); };
    for (int i = 0; i < n; ++i) {
        // Row h is skipped, so output row 0 keeps whatever the caller left there.
        if (i == h) continue;
        const float* row = modulus + i * inStride;
        float* right = out + std::int64_t{i < h ? h + i : i - h} * n;
        // Each input row is drawn twice: in its own row's right half, and mirrored into the left
        // half of the row for its negative frequency. For example, n = 8 draws row 1 into rows 5
        // and 3, and row 5 into rows 1 and 7.
        float* left = out + std::int64_t{i < h ? h - i : 3 * n / 2 - i} * n;
        for (int j = 0; j < h; ++j) right[h + j] = display(row[j]);
        for (int j = 0; j < h; ++j) left[h - j] = display(row[j]);
    }
    // Column 0 is never written above, so each row copies it from column 1.
    for (int r = 0; r < n; ++r) out[std::int64_t{r} * n] = out[std::int64_t{r} * n + 1];
}

DIM verifyCropSize(int nx, int ny, int x0, int y0, DIM& size, int bin) {
    // A start outside the image or a bin below 1 returns 0 x 0 and leaves size unchanged.
    if (x0 >= nx || x0 < 0 || y0 >= ny || y0 < 0 || bin < 1) return DIM(0, 0);
    auto fit = [bin](int want, int room) {
        // A request below 1 or beyond the room left takes all the room, rounded down to a multiple
        // of 2*bin. For example, want 0, room 1000, bin 3 gives 996.
        int v = want < 1 || want > room ? room : want;
        std::int64_t step = 2 * std::int64_t{bin};
        return static_cast<int>(v / step * step);
    };
    size = DIM(fit(size.x, nx - x0), fit(size.y, ny - y0));
    return size;
}

DIM crop(float* img, DIM imsize, float* out, int x0, int y0, DIM& size, int bin) {
    return cropInto(img, imsize, out, x0, y0, size, bin, 0);
}

DIM crop2fft(float* img, DIM imsize, float* out, int x0, int y0, DIM& size, int bin) {
    return cropInto(img, imsize, out, x0, y0, size, bin, 2);
}
