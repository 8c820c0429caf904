#include "mrc/mrccheck.h"

#include <climits>

#include "mrc/mrcmode.h"

std::string checkMRCHeader(const MRCHeader& h, std::int64_t fileSize) {
    constexpr std::int64_t kHeaderBytes = 1024;
    if (h.nx <= 0 || h.ny <= 0) return "columns and rows must be positive";
    if (h.nz < 0) return "the number of sections is negative";
    int w = mrcmode::wordLength(h.mode);
    if (w == 0) return "unknown mode " + std::to_string(h.mode);
    if (h.nsymbt < 0 || h.nsymbt > fileSize - kHeaderBytes)
        return "the extended header does not fit in the file";
    std::int64_t pixels = std::int64_t{h.nx} * h.ny;
    if (pixels > INT_MAX / w) return "one section is larger than 2 GiB";
    std::int64_t section = pixels * w;
    if (kHeaderBytes + h.nsymbt + h.nz * section > fileSize) return "the file is shorter than its sections";
    return {};
}
