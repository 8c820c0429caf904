#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mrc/mrc.h"

// The first section of an MRC file, a margin cut from each edge and average-binned to floats.
struct BinnedImage {
    std::vector<float> pixels;  // width x height, x fastest
    int32_t width = 0;
    int32_t height = 0;
};

// Bins section 0 of an open mode-1 or mode-2 file by b after cutting trimPercent of each side: the used
// area starts at the rounded margin and is a whole multiple of 2b each way (what is left at the right and
// bottom is dropped); each binned pixel is the mean of its b x b block. fileSize is the size of the open
// file: a header whose sections do not fit in it gives no image before anything is allocated. Nothing
// for b <= 0, a used area below 4 pixels either way, another mode, or a short read.
std::optional<BinnedImage> ReadBinned(MRC& file, int32_t b, float trimPercent, int64_t fileSize);
