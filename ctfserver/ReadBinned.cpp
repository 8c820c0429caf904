#include "ctfserver/ReadBinned.h"

#include "mrc/mrccheck.h"

namespace {

// Reads the section in one read as its stored type and adds each used pixel's share into its block.
template <typename T>
bool BinSection(MRC& file, int32_t fx, int32_t fy, int32_t usedWidth, int32_t usedHeight, int32_t b,
                BinnedImage* image) {
    const int32_t nx = file.getNx();
    std::vector<T> section(static_cast<size_t>(nx) * static_cast<size_t>(file.getNy()));
    const int sectionBytes = file.getImSize();
    if (static_cast<size_t>(sectionBytes) != section.size() * sizeof(T)) return false;
    if (file.read2DIm(section.data()) < sectionBytes) return false;
    const float blockArea = static_cast<float>(b * b);
    for (int32_t y = fy; y < fy + usedHeight; ++y) {
        const T* row = section.data() + static_cast<int64_t>(y) * nx;
        float* out = image->pixels.data() + static_cast<int64_t>((y - fy) / b) * image->width;
        for (int32_t x = fx; x < fx + usedWidth; ++x) out[(x - fx) / b] += static_cast<float>(row[x]) / blockArea;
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
    // The check passes a header of no sections; section 0 must be in the file before it is allocated.
    if (1024 + static_cast<int64_t>(header.nsymbt) + file.getImSize() > fileSize) return std::nullopt;

    BinnedImage image;
    image.width = static_cast<int32_t>(usedWidth / b);
    image.height = static_cast<int32_t>(usedHeight / b);
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0.0f);
    const auto w = static_cast<int32_t>(usedWidth), h = static_cast<int32_t>(usedHeight);
    const bool read = mode == 1 ? BinSection<int16_t>(file, fx, fy, w, h, b, &image)
                                : BinSection<float>(file, fx, fy, w, h, b, &image);
    if (!read) return std::nullopt;
    return image;
}
