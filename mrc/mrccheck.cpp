/*
 * Checks an MRC header against the size of its file. checkMRCHeader runs the extended-header check
 * first, then checks the section count and mode, and checks that every section fits after the
 * header and the extended header.
 */
#include "mrc/mrccheck.h"

#include <climits>

#include "mrc/mrcmode.h"

namespace {

constexpr std::int64_t kHeaderBytes = 1024;

}  // namespace

std::string checkMRCExtendedHeader(const MRCHeader& h, std::int64_t fileSize) {
    if (h.nx <= 0 || h.ny <= 0) return "columns and rows must be positive";
    if (h.nsymbt < 0 || h.nsymbt > fileSize - kHeaderBytes)
        return "the extended header does not fit in the file";
    return {};
}

std::string checkMRCHeader(const MRCHeader& h, std::int64_t fileSize) {
    if (std::string broken = checkMRCExtendedHeader(h, fileSize); !broken.empty()) return broken;
    if (h.nz < 0) return "the number of sections is negative";
    int w = mrcmode::wordLength(h.mode);
    if (w == 0) return "unknown mode " + std::to_string(h.mode);
    std::int64_t pixels = std::int64_t{h.nx} * h.ny;
    // Bounding the pixel count by INT_MAX / w keeps one section's bytes within int.
    if (pixels > INT_MAX / w) return "one section is larger than 2 GiB";
    std::int64_t section = pixels * w;
    // nz * section stays within int64, because each factor is at most INT_MAX.
    if (kHeaderBytes + h.nsymbt + h.nz * section > fileSize) return "the file is shorter than its sections";
    return {};
}
