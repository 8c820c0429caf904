#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A TV dark or gain reference: width x height floats, row after row.
struct TvReference {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> pixels;
};

// The references the TV thread applies, taken whole: a reader keeps the pair it took while the dialog
// replaces them.
struct TvReferencePair {
    std::shared_ptr<const TvReference> dark;
    std::shared_ptr<const TvReference> gain;
};

// The statistics a reference file's header carries and the log shows.
struct ReferenceStats {
    double mean = 0;
    float min = 0;
    float max = 0;
};

// Reads a reference file: an MRC file of mode 2 whose header holds against the file's size; nothing (with
// the reason in why) otherwise.
std::optional<TvReference> LoadTvReference(const std::filesystem::path& path, std::string* why);

// Writes the reference file (nz 1, mode 2, the statistics in amin, amax, amean) to a temporary name and
// renames it over path; false, with a good old file untouched, when any step fails.
bool SaveTvReference(const std::filesystem::path& path, const TvReference& reference,
                     const ReferenceStats& stats);

// The dark reference from the sum of n frames: the sum divided by n in place; mean, min and max of it.
ReferenceStats AverageDark(TvReference& sum, int32_t n);

struct GainStats {
    ReferenceStats bright;  // of b = bright / n - dark
    double gainMean = 0;    // over all pixels
    float gainMin = 1000.0f;
    float gainMax = -1000.0f;
};

// The gain reference from the sum of n bright frames and the dark: mean(b) / b per pixel with
// b = bright / n - dark; a pixel with b = 0 gets gain 0. The dark must have the size of the sum.
GainStats GainFromBright(const TvReference& brightSum, int32_t n, const TvReference& dark, TvReference& gain);
