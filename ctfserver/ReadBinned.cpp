#include "ctfserver/ReadBinned.h"

#include <algorithm>

#include "mrc/mrccheck.h"

namespace {

// Rows are read a strip at a time into one buffer of about this size, so a large section costs no more
// memory (and page faults) than the strip and the binned image.
constexpr int64_t kStripBytes = int64_t{1} << 20;

// Adds the shares of one row's used pixels (value / area) into their blocks, x fastest. Scaling by the
// reciprocal of a power of two is exact, so it then gives the very quotients of the division.
template <typename T, bool kPowerOfTwo>
void BinRow(const T* in, int32_t width, int32_t b, float area, float* out) {
    const float inverse = 1.0f / area;
    for (int32_t j = 0; j < width; ++j, in += b) {
        float sum = out[j];
        for (int32_t k = 0; k < b; ++k) {
            sum += kPowerOfTwo ? static_cast<float>(in[k]) * inverse : static_cast<float>(in[k]) / area;
        }
        out[j] = sum;
    }
}

// Reads the used rows a strip of whole blocks at a time, as their stored type, and bins them row by row.
template <typename T>
bool BinSection(MRC& file, int32_t fx, int32_t fy, int32_t usedHeight, int32_t b, BinnedImage* image) {
    const int32_t nx = file.getNx();
    if (static_cast<int64_t>(file.getImSize()) != int64_t{nx} * file.getNy() * int64_t{sizeof(T)})
        return false;
    const int64_t blockRowBytes = int64_t{b} * nx * int64_t{sizeof(T)};
    const int32_t stripBlocks = static_cast<int32_t>(std::max<int64_t>(1, kStripBytes / blockRowBytes));
    const int32_t blockRows = usedHeight / b;
    std::vector<T> strip(static_cast<size_t>(std::min(stripBlocks, blockRows)) * static_cast<size_t>(b) *
                         static_cast<size_t>(nx));
    const int32_t area = b * b;
    const auto binRow = (area & (area - 1)) == 0 ? BinRow<T, true> : BinRow<T, false>;
    for (int32_t firstBlock = 0; firstBlock < blockRows; firstBlock += stripBlocks) {
        const int32_t rows = std::min(stripBlocks, blockRows - firstBlock) * b;
        const int bytes = rows * nx * static_cast<int>(sizeof(T));
        if (file.readnPixels(strip.data(), 0, fy + firstBlock * b, 0, rows * nx) < bytes) return false;
        for (int32_t r = 0; r < rows; ++r) {
            binRow(strip.data() + static_cast<int64_t>(r) * nx + fx, image->width, b,
                   static_cast<float>(area),
                   image->pixels.data() + static_cast<int64_t>(firstBlock + r / b) * image->width);
        }
    }
    return true;
}

}  // namespace

std::optional<BinnedImage> ReadBinned(MRC& file, int32_t b, float trimPercent, int64_t fileSize) {
    if (!file.hasFile() || b <= 0 || file.getImSize() == 0) return std::nullopt;
    // A margin outside 0..50 % would reach outside the section.
    if (!(trimPercent >= 0.0f && trimPercent < 50.0f)) return std::nullopt;
    const int32_t nx = file.getNx(), ny = file.getNy();
    const double e = trimPercent * 0.01;
    const auto fx = static_cast<int32_t>(e * nx + 0.5000001);
    const auto fy = static_cast<int32_t>(e * ny + 0.5000001);
    const int64_t step = 2 * static_cast<int64_t>(b);
    const int64_t usedWidth = step * ((static_cast<int64_t>(nx) - 2 * fx) / step);
    const int64_t usedHeight = step * ((static_cast<int64_t>(ny) - 2 * fy) / step);
    if (usedWidth < 4 || usedHeight < 4) return std::nullopt;
    const int mode = file.getMode();
    if (mode != 1 && mode != 2) return std::nullopt;
    MRCHeader header;
    file.getHeader(&header);
    if (!checkMRCHeader(header, fileSize).empty()) return std::nullopt;
    // The check passes a header of no sections; section 0 must be in the file before anything is
    // allocated for it.
    if (1024 + static_cast<int64_t>(header.nsymbt) + file.getImSize() > fileSize) return std::nullopt;

    BinnedImage image;
    image.width = static_cast<int32_t>(usedWidth / b);
    image.height = static_cast<int32_t>(usedHeight / b);
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0.0f);
    const auto h = static_cast<int32_t>(usedHeight);
    const bool read = mode == 1 ? BinSection<int16_t>(file, fx, fy, h, b, &image)
                                : BinSection<float>(file, fx, fy, h, b, &image);
    if (!read) return std::nullopt;
    return image;
}
