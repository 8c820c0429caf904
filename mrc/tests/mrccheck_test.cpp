/*
 * Checks that each MRC header check returns the text of the rule a header breaks, or an empty
 * string when the header passes. Each test runs a table of headers and file sizes through one
 * check. checkMRCHeader also weighs the mode, the section count and the file's length against its
 * sections. checkMRCExtendedHeader is held only to the column and row counts and to the extended
 * header's fit.
 */
#include "mrc/mrccheck.h"

#include <gtest/gtest.h>

namespace {

// Only the sizes, the mode and the extended header's length are set; every other field stays zero.
MRCHeader sized(int nx, int ny, int nz, int mode, int nsymbt) {
    MRCHeader h{};
    h.nx = nx;
    h.ny = ny;
    h.nz = nz;
    h.mode = mode;
    h.nsymbt = nsymbt;
    return h;
}

// File sizes are 1024 plus the extended header plus the sections; mode 5 takes one byte per value
// (4 x 3 x 2 = 24 bytes, and 23 fail) and mode 2 four (96), with trailing bytes allowed.
TEST(CheckMRCHeader, NamesTheRuleAHeaderBreaks) {
    struct Case {
        MRCHeader header;
        std::int64_t fileSize;
        std::string broken;
    } cases[] = {
        {sized(4, 3, 2, 5, 48), 1024 + 48 + 24, ""},
        {sized(4, 3, 0, 5, 0), 1024, ""},
        {sized(4, 3, 2, 2, 0), 1024 + 96 + 7, ""},
        {sized(0, 3, 2, 5, 0), 1 << 20, "columns and rows must be positive"},
        {sized(4, -3, 2, 5, 0), 1 << 20, "columns and rows must be positive"},
        {sized(4, 3, -1, 5, 0), 1 << 20, "the number of sections is negative"},
        {sized(4, 3, 1, 7, 0), 1 << 20, "unknown mode 7"},
        {sized(4, 3, 1, -1, 0), 1 << 20, "unknown mode -1"},
        {sized(4, 3, 1, 5, -1), 1 << 20, "the extended header does not fit in the file"},
        {sized(4, 3, 0, 5, 49), 1024 + 48, "the extended header does not fit in the file"},
        {sized(65536, 32768, 1, 1, 0), std::int64_t{1} << 40, "one section is larger than 2 GiB"},
        {sized(2147483647, 2147483647, 1, 4, 0), std::int64_t{1} << 40, "one section is larger than 2 GiB"},
        {sized(4, 3, 2, 5, 48), 1024 + 48 + 23, "the file is shorter than its sections"},
        {sized(40000, 40000, 2147483647, 0, 0), std::int64_t{1} << 40,
         "the file is shorter than its sections"},
    };
    for (const Case& c : cases) {
        // The file size labels a failing case, since the table gives the cases no names.
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(checkMRCHeader(c.header, c.fileSize), c.broken);
    }
}

// A file too short for its sections, a negative section count and mode 7 all pass here, so this
// check is held only to the sizes and the extended header.
TEST(CheckMRCExtendedHeader, AsksNothingOfTheSections) {
    struct Case {
        MRCHeader header;
        std::int64_t fileSize;
        std::string broken;
    } cases[] = {
        {sized(4, 3, 2, 5, 48), 1024 + 48 + 23, ""},
        {sized(4, 3, 2, 5, 48), 1024 + 48, ""},
        {sized(4, 3, -1, 5, 48), 1024 + 48, ""},
        {sized(4, 3, 1, 7, 0), 1024, ""},
        {sized(0, 3, 2, 5, 0), 1 << 20, "columns and rows must be positive"},
        {sized(4, -3, 2, 5, 0), 1 << 20, "columns and rows must be positive"},
        {sized(4, 3, 1, 5, -1), 1 << 20, "the extended header does not fit in the file"},
        {sized(4, 3, 0, 5, 49), 1024 + 48, "the extended header does not fit in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(checkMRCExtendedHeader(c.header, c.fileSize), c.broken);
    }
}

}  // namespace
