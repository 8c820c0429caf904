/*
 * Reads, writes and computes the TV dark and gain references as single-section float MRC images.
 * LoadTvReference checks the header against the file's size, then reads width times height floats
 * found after the header and its extended part. SaveTvReference packs the header and pixels into
 * one buffer for a replacing write. AverageDark turns a sum of n dark frames into their mean in
 * place, and GainFromBright uses that dark to make a gain that scales each pixel's dark-subtracted
 * bright level to the frame's mean.
 */
#include "camserver/k2/TvReferences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mrc/mrccheck.h"
#include "mrc/mrcheader.h"
#include "platform/win/InputFile.h"
#include "platform/win/Records.h"

namespace {

// The header is copied to and from files as raw bytes of this size.
constexpr size_t kHeaderBytes = sizeof(MRCHeader);

// Lets unique_ptr close the stream on every return path of LoadTvReference.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<TvReference> LoadTvReference(const std::filesystem::path& path, std::string* why) {
    win::InputFile input(path);
    std::unique_ptr<std::FILE, FileCloser> file(input.TakeStream());
    MRCHeader header{};
    // A stream that cannot be had and a file shorter than the header both end here; the input's
    // own problem text is preferred over the generic reason.
    if (!file || std::fread(&header, 1, kHeaderBytes, file.get()) != kHeaderBytes) {
        *why = input.Problem().empty() ? "no header" : input.Problem();
        return std::nullopt;
    }
    if (std::string broken = checkMRCHeader(header, input.Size()); !broken.empty()) {
        *why = broken;
        return std::nullopt;
    }
    // Mode 2 is the float mode; only the first section is read, whatever nz is above 1.
    if (header.mode != 2 || header.nz < 1) {
        *why = "not a float image";
        return std::nullopt;
    }
    TvReference reference{header.nx, header.ny,
                          std::vector<float>(static_cast<size_t>(header.nx) * header.ny)};
    const size_t bytes = reference.pixels.size() * sizeof(float);
    // Pixels start after the header and the nsymbt bytes of extended header; a file that ends
    // early fails the read.
    if (std::fseek(file.get(), static_cast<long>(kHeaderBytes) + header.nsymbt, SEEK_SET) != 0 ||
        std::fread(reference.pixels.data(), 1, bytes, file.get()) != bytes) {
        *why = "cannot read the pixels";
        return std::nullopt;
    }
    return reference;
}

bool SaveTvReference(const std::filesystem::path& path, const TvReference& reference,
                     const ReferenceStats& stats) {
    MRCHeader header{};
    setSectionFields(header, reference.width, reference.height, 1, 2);
    header.mx = header.my = header.mz = 1;
    header.amin = stats.min;
    header.amax = stats.max;
    header.amean = static_cast<float>(stats.mean);
    const size_t pixelBytes = reference.pixels.size() * sizeof(float);
    // The header is filled first, but nothing is written unless the size matches the pixel count,
    // e.g. 32 x 16 needs exactly 512 floats.
    if (reference.width <= 0 || reference.height <= 0 ||
        reference.pixels.size() != static_cast<size_t>(reference.width) * reference.height) {
        return false;
    }
    // One buffer, so the header and the pixels reach the file in a single replacing write.
    std::vector<uint8_t> bytes(kHeaderBytes + pixelBytes);
    std::memcpy(bytes.data(), &header, kHeaderBytes);
    std::memcpy(bytes.data() + kHeaderBytes, reference.pixels.data(), pixelBytes);
    return win::WriteFileReplacing(path, bytes);
}

ReferenceStats AverageDark(TvReference& sum, int32_t n) {
    ReferenceStats stats;
    if (sum.pixels.empty() || n <= 0) return stats;
    double total = 0;
    // min and max start from the first averaged pixel rather than from zero, so a frame of all
    // positive values gets its real minimum.
    stats.min = stats.max = sum.pixels[0] / static_cast<float>(n);
    for (float& value : sum.pixels) {
        value /= static_cast<float>(n);
        stats.min = std::min(stats.min, value);
        stats.max = std::max(stats.max, value);
        total += value;
    }
    stats.mean = total / static_cast<double>(sum.pixels.size());
    return stats;
}

GainStats GainFromBright(const TvReference& brightSum, int32_t n, const TvReference& dark,
                         TvReference& gain) {
    GainStats stats;
    const size_t count = brightSum.pixels.size();
    gain = {brightSum.width, brightSum.height, std::vector<float>(count, 0.0f)};
    // gain is already resized to the sum's size with zeros, so a refused input still leaves a zero
    // gain of that size.
    if (count == 0 || n <= 0 || dark.pixels.size() != count) return stats;
    std::vector<float> b(count);
    double total = 0;
    for (size_t k = 0; k < count; ++k) {
        // E.g. a bright sum of 120 over n = 4 with a dark of 10 gives b = 20.
        b[k] = brightSum.pixels[k] / static_cast<float>(n) - dark.pixels[k];
        total += b[k];
    }
    stats.bright.min = *std::min_element(b.begin(), b.end());
    stats.bright.max = *std::max_element(b.begin(), b.end());
    stats.bright.mean = total / static_cast<double>(count);
    double gainTotal = 0;
    for (size_t k = 0; k < count; ++k) {
        // A pixel with b = 0 keeps gain 0 and stays out of min and max, yet still counts in the
        // divisor of gainMean below.
        if (b[k] == 0.0f) continue;
        // E.g. a mean(b) of 20 gives gain 1 where b is 20 and gain 2 where b is 10.
        const float g = static_cast<float>(stats.bright.mean / b[k]);
        gain.pixels[k] = g;
        stats.gainMin = std::min(stats.gainMin, g);
        stats.gainMax = std::max(stats.gainMax, g);
        gainTotal += g;
    }
    stats.gainMean = gainTotal / static_cast<double>(count);
    return stats;
}
