/*
 * Tests gainextract::run through toolrun on files built byte by byte with rawmrc. A good 8-bit
 * stack must yield exactly the float file computed here from the map's bytes. Inputs without a
 * usable map must fail with the exact message and leave only the input. Wrong argument counts must
 * fail. Each case runs in its own TempDir, and the folder listing is checked so that leftovers
 * show up.
 */
#include "tools/gainextract.h"

#include "support/toolrun.h"

namespace {

using rawmrc::Bytes;
using toolrun::Stack;

// The file gainextract must write, built from the map's bytes alone.
Bytes expectedGainFile(int nx, int ny, const Bytes& map) {
    const std::size_t n = std::size_t(nx) * ny;
    float lo = rawmrc::getF32(map, 0), hi = lo;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float v = rawmrc::getF32(map, 4 * i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    // The arguments, as in the test files' own header calls, are nx, ny, sections, mode and
    // extended-header size: one float section and no extended header.
    Bytes h = rawmrc::header(nx, ny, 1, 2, 0);
    // Set as the tool's output header must hold them, by the MRC layout: sampling at 28 to 36,
    // cell angles of 90 at 52 to 60, axis order 1, 2, 3 at 64 to 72, then minimum, maximum and
    // mean at 76 to 84.
    rawmrc::putI32(h, 28, nx);
    rawmrc::putI32(h, 32, ny);
    rawmrc::putI32(h, 36, 1);
    for (int offset : {52, 56, 60}) rawmrc::putF32(h, offset, 90.0f);
    rawmrc::putI32(h, 64, 1);
    rawmrc::putI32(h, 68, 2);
    rawmrc::putI32(h, 72, 3);
    rawmrc::putF32(h, 76, lo);
    rawmrc::putF32(h, 80, hi);
    // The mean is summed in double; the whole file is compared byte for byte, so the tool's mean
    // must come out the same.
    rawmrc::putF32(h, 84, static_cast<float>(sum / static_cast<double>(n)));
    return rawmrc::join(h, map);
}

TEST(GainextractRun, WritesTheMapOfAnEightBitStack) {
    struct Case {
        const char* what;
        int nx, ny, nz, prefix;
        // For example, 6 x 5 x 2 bytes of mode 5 is 60, a full stack; 37 leaves the first frame
        // whole and 7 bytes of the second. The map must come out either way.
        std::size_t frameBytes;  // what is left of the frames
    } cases[] = {
        {"K2 stack", 6, 5, 2, 0, 60},
        {"extended header with words before the map", 4, 3, 1, 24, 12},
        {"full K2 frame size without frames", 3838, 3710, 0, 0, 0},
        {"last frame cut short", 6, 5, 2, 0, 37},
        {"no frame left at all", 6, 5, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rawmrc::TempDir dir;
        Stack s = toolrun::k2Stack(c.nx, c.ny, c.nz);
        // The extended header becomes c.prefix bytes followed by the map, which is taken back from
        // c.prefix onward below.
        s.extended = toolrun::extendedWithGain(c.prefix, c.nx, c.ny);
        s.frames.resize(c.frameBytes);
        rawmrc::writeFile(dir.file("in.mrc"), s.file());
        auto r = toolrun::run(gainextract::run, "gainextract", {dir.file("in.mrc"), dir.file("gain.mrc")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        Bytes map(s.extended.begin() + c.prefix, s.extended.end());
        Bytes out = rawmrc::readFile(dir.file("gain.mrc"));
        // A 1024-byte header plus nx * ny floats, for example 1024 + 6 * 5 * 4 = 1144.
        EXPECT_EQ(out.size(), 1024 + std::size_t(c.nx) * c.ny * 4);
        EXPECT_TRUE(out == expectedGainFile(c.nx, c.ny, map));
        // The listing shows that no temporary file is left beside gain.mrc.
        EXPECT_EQ(toolrun::listFolder(dir.path()), (std::vector<std::string>{"gain.mrc", "in.mrc"}));
    }
}

TEST(GainextractRun, RefusesStacksWithoutAGainMap) {
    Stack floatStack = toolrun::k2Stack(4, 3, 1);
    floatStack.mode = 2;
    floatStack.frames.resize(4 * 3 * 4);
    Stack smallExtended = toolrun::k2Stack(4, 3, 1);
    // 32 bytes are fewer than the 4 * 3 * 4 = 48 the map needs.
    smallExtended.extended.resize(32);
    // The 23170 case declares 23170 * 23170 * 4 = 2,147,395,600 bytes, still a positive int, which
    // the 100 KB file cannot hold. In the last case, nx * ny = (2^31 - 1)^2 fits in 64 bits but
    // passes 2^63 when multiplied by 4. The tool compares pixels: 48 / 4 = 12 is less, so it skips
    // the read and reports the failure.
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"float stack", floatStack.file(), "Input file must be the 8bit file (mode=5). Abort\n"},
        {"extended header smaller than the map", smallExtended.file(),
         "Failed to read gain map from extended header. Abort\n"},
        {"short header", Bytes(100, 0), "Failed to read IN . Abort\n"},
        {"mode 7", rawmrc::join(rawmrc::header(4, 3, 1, 7, 48), Bytes(60, 1)),
         "Input file must be the 8bit file (mode=5). Abort\n"},
        {"no rows", rawmrc::join(rawmrc::header(4, 0, 1, 5, 0), Bytes(60, 1)),
         "Invalid MRC file IN: columns and rows must be positive. Abort\n"},
        {"negative columns", rawmrc::join(rawmrc::header(-4, 3, 1, 5, 48), Bytes(60, 1)),
         "Invalid MRC file IN: columns and rows must be positive. Abort\n"},
        {"extended header beyond the file", rawmrc::join(rawmrc::header(4, 3, 0, 5, 48), Bytes(47, 1)),
         "Invalid MRC file IN: the extended header does not fit in the file. Abort\n"},
        {"negative extended header", rawmrc::join(rawmrc::header(4, 3, 1, 5, -48), Bytes(60, 1)),
         "Invalid MRC file IN: the extended header does not fit in the file. Abort\n"},
        {"a 23170 x 23170 map in 100 KB",
         rawmrc::join(rawmrc::header(23170, 23170, 1, 5, 23170 * 23170 * 4), Bytes(100 * 1024 - 1024, 1)),
         "Invalid MRC file IN: the extended header does not fit in the file. Abort\n"},
        {"sides whose map has more bytes than a 64-bit count",
         rawmrc::join(rawmrc::header(2147483647, 2147483647, 1, 5, 48), Bytes(60, 1)),
         "Failed to read gain map from extended header. Abort\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rawmrc::TempDir dir;
        std::string in = dir.file("in.mrc");
        rawmrc::writeFile(in, c.file);
        auto r = toolrun::run(gainextract::run, "gainextract", {in, dir.file("gain.mrc")});
        EXPECT_EQ(r.status, 1);
        std::string message = c.message;
        // IN stands for the input path; only its first occurrence is replaced.
        if (auto at = message.find("IN"); at != std::string::npos) message.replace(at, 2, in);
        EXPECT_EQ(r.out, message);
        // On failure, no output or temporary file may remain.
        EXPECT_EQ(toolrun::listFolder(dir.path()), (std::vector<std::string>{"in.mrc"}));
    }
}

TEST(GainextractRun, ArgumentCountsOtherThanTwoFail) {
    auto usage = toolrun::run(gainextract::run, "gainextract", {});
    EXPECT_EQ(usage.status, 1);
    // Each string gets a newline of its own, so strings that already end in \n leave a blank line.
    EXPECT_EQ(usage.out,
              "\n  Extract Gain Reference from Extended Header(8bit MRC in mode 5)\n\n"
              "    INPUT: Input.mrc Output.mrc\n\n"
              "      *Note: Input must be the 8bit file from Talmera\n");
    // One and three arguments both fail; argc counts the program name, so these are 2 and 4.
    for (auto args : {std::vector<std::string>{"a.mrc"}, std::vector<std::string>{"a", "b", "1"}}) {
        SCOPED_TRACE(args.size());
        auto r = toolrun::run(gainextract::run, "gainextract", args);
        EXPECT_EQ(r.status, 1);
        // Only the start of err is compared; what follows ": " is not checked.
        EXPECT_EQ(r.err.rfind("   Missing arguments!\n: ", 0), 0u) << r.err;
    }
}

}  // namespace
