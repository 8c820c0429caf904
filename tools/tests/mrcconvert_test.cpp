/*
 * Tests mrcconvert::run against a model computed independently. storedValue decodes each stored
 * mode from raw bytes. expectedOutput builds the whole output file: the header with mode 2 and the
 * reduced extended-header size, the kept extended bytes, then every pixel as a float, multiplied
 * by the gain when it is used. One byte comparison therefore checks conversion, gain and header
 * together. Further tests cover exact messages, refused inputs that must leave an existing output
 * untouched, bad gain flags, an output that cannot be created, and writing over the input itself.
 */
#include "tools/mrcconvert.h"

#include <cstdio>

#include "support/toolrun.h"

namespace {

using rawmrc::Bytes;
using toolrun::Stack;

// Other modes give 0, which never matches a converted stack.
float storedValue(const Stack& s, std::size_t pixel) {
    const unsigned char* p = s.frames.data();
    switch (s.mode) {
        case 0:
            return static_cast<float>(static_cast<signed char>(p[pixel]));
        case 1:
            // Little-endian signed 16-bit: bytes 0x34, 0x12 give 4660, and 0xFF, 0xFF give -1.
            return static_cast<float>(static_cast<short>(p[2 * pixel] | p[2 * pixel + 1] << 8));
        case 2:
            return rawmrc::getF32(s.frames, 4 * pixel);
        case 5:
            return static_cast<float>(p[pixel]);
        case 6:
            // The same bytes read unsigned: 0xFF, 0xFF give 65535.
            return static_cast<float>(p[2 * pixel] | p[2 * pixel + 1] << 8);
    }
    return 0;
}

// What the output file must hold, computed from the stack's bytes alone.
Bytes expectedOutput(const Stack& s, bool gainWanted) {
    const std::size_t pixels = std::size_t(s.nx) * s.ny;
    const std::size_t gainBytes = pixels * 4;
    // The same rule as the tool: a map is present when the extended header holds at least nx * ny
    // floats, and it sits at the end.
    const bool holdsGain = s.extended.size() >= gainBytes;
    // For example, extendedWithGain(20, 4, 3) is 20 + 48 = 68 bytes; it holds the map, and 20
    // bytes are kept.
    const std::size_t kept = holdsGain ? s.extended.size() - gainBytes : s.extended.size();
    Bytes out = s.header();
    // In the MRC layout, the mode is at byte 12 and the extended-header size at byte 92.
    rawmrc::putI32(out, 12, 2);
    rawmrc::putI32(out, 92, static_cast<int>(kept));
    out = rawmrc::join(out, Bytes(s.extended.begin(), s.extended.begin() + kept));
    for (std::size_t p = 0; p < pixels * s.nz; ++p) {
        float v = storedValue(s, p);
        // p % pixels applies the same map to every section; in a 4 x 3 stack, pixel 13 (the second
        // section's pixel 1) uses factor 1.
        if (gainWanted && holdsGain) v *= rawmrc::getF32(s.extended, kept + 4 * (p % pixels));
        rawmrc::appendF32(out, v);
    }
    return out;
}

// The progress lines run prints, one per section, numbered in three digits.
std::string frameLines(int nz) {
    std::string lines;
    char line[64];
    for (int i = 0; i < nz; ++i) {
        std::snprintf(line, sizeof line, "...Read and write frame #%03d\n", i);
        lines += line;
    }
    return lines;
}

TEST(MrcconvertRun, K2StackWithoutFlagAppliesTheGainAndDropsTheMap) {
    rawmrc::TempDir dir;
    Stack s = toolrun::k2Stack(6, 5, 3);
    rawmrc::writeFile(dir.file("in.mrc"), s.file());
    auto r = toolrun::run(mrcconvert::run, "mrcconvert", {dir.file("in.mrc"), dir.file("out.mrc")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Gain reference was read from header, \n"
              "Gain reference in input header won't be written into output header!\n" +
                  frameLines(3) + "Done!\n\n");
    EXPECT_EQ(r.err, "");
    Bytes out = rawmrc::readFile(dir.file("out.mrc"));
    EXPECT_EQ(out, expectedOutput(s, true));
    // 1024 + 3 * 6 * 5 * 4 = 1384 bytes: this extended header is the map alone, so none of it is
    // kept.
    EXPECT_EQ(out.size(), 1024u + 3 * 6 * 5 * 4);
    EXPECT_EQ(toolrun::listFolder(dir.path()), (std::vector<std::string>{"in.mrc", "out.mrc"}));
}

TEST(MrcconvertRun, ConvertsEveryStackAsAnIndependentComputationSays) {
    struct Case {
        const char* what;
        Stack stack;
        std::vector<std::string> flag;
        bool gainWanted;
        bool gainMessage;
        bool droppedMessage;
    };
    // The bytes (i * 29 + 200) mod 256 fall both above and below 128 (200, 229, 2, ...), so signed
    // and unsigned modes decode differently.
    auto withMode = [](int mode, int wordLength, Bytes extended) {
        Stack s;
        s.mode = mode;
        s.extended = std::move(extended);
        for (int i = 0; i < s.nx * s.ny * s.nz * wordLength; ++i)
            s.frames.push_back(static_cast<unsigned char>(i * 29 + 200));
        return s;
    };
    Stack floatStack = withMode(2, 4, {});
    // Values step by 0.75 from -3.5, all exact in binary, so a float stack must pass through bit
    // for bit.
    for (std::size_t p = 0; p < floatStack.frames.size() / 4; ++p)
        rawmrc::putF32(floatStack.frames, 4 * p, -3.5f + static_cast<float>(p) * 0.75f);
    // 1100 * 1000 = 1,100,000 pixels exceed one run of 1,048,576, so each frame takes two runs,
    // the second from row 953, column 276. Any nonzero flag such as 7 turns the gain on. 40 bytes,
    // fewer than 48, are kept whole with no gain and no message.
    Case cases[] = {
        {"gain 0", toolrun::k2Stack(4, 3, 2), {"0"}, false, false, true},
        {"frames of several runs of pixels", toolrun::k2Stack(1100, 1000, 2), {}, true, true, true},
        {"gain 1", toolrun::k2Stack(4, 3, 2), {"1"}, true, true, true},
        {"gain 7 counts as on", toolrun::k2Stack(4, 3, 2), {"7"}, true, true, true},
        {"extended header smaller than the map", withMode(5, 1, Bytes(40, 0x5A)), {}, false, false, false},
        {"extended header larger than the map",
         withMode(5, 1, toolrun::extendedWithGain(20, 4, 3)),
         {},
         true,
         true,
         true},
        {"float stack without extended header", floatStack, {}, false, false, false},
        {"signed bytes", withMode(0, 1, {}), {}, false, false, false},
        {"signed 16-bit", withMode(1, 2, {}), {}, false, false, false},
        {"unsigned 16-bit with gain",
         withMode(6, 2, toolrun::extendedWithGain(0, 4, 3)),
         {},
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rawmrc::TempDir dir;
        rawmrc::writeFile(dir.file("in.mrc"), c.stack.file());
        std::vector<std::string> args{dir.file("in.mrc"), dir.file("out.mrc")};
        // The flag is appended only when the case gives one, so there are 3 or 4 arguments.
        args.insert(args.end(), c.flag.begin(), c.flag.end());
        auto r = toolrun::run(mrcconvert::run, "mrcconvert", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Gain reference was read from header, \n") != std::string::npos, c.gainMessage);
        EXPECT_EQ(r.out.find("won't be written into output header!\n") != std::string::npos,
                  c.droppedMessage);
        // The frame lines must be followed directly by Done!.
        EXPECT_NE(r.out.find(frameLines(c.stack.nz) + "Done!\n"), std::string::npos);
        EXPECT_EQ(rawmrc::readFile(dir.file("out.mrc")), expectedOutput(c.stack, c.gainWanted));
    }
}

TEST(MrcconvertRun, ArgumentCountsOtherThanTwoOrThreeFail) {
    auto usage = toolrun::run(mrcconvert::run, "mrcconvert", {});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out,
              "\n  Convert MRC file to 32bit format(mode 2)\n\n"
              "    INPUT 1: Input.mrc Output.mrc\n"
              "    INPUT 2: Input.mrc Output.mrc bGain(0/1)\n\n"
              "      *Note: 1) INPUT 1 will apply gain reference in header if available\n"
              "             2) bGain = 1: Apply gain reference in header if available; 0: Not\n"
              "             3) Support MRC mode 0,1,2,5,6\n\n");
    // One and four arguments, so argc is 2 and 5.
    for (auto args : {std::vector<std::string>{"a.mrc"}, std::vector<std::string>{"a", "b", "1", "x"}}) {
        SCOPED_TRACE(args.size());
        auto r = toolrun::run(mrcconvert::run, "mrcconvert", args);
        EXPECT_EQ(r.status, 1);
        // Argument errors go to err only.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("   Missing arguments!\n: ", 0), 0u) << r.err;
    }
}

TEST(MrcconvertRun, RefusesInputsItCannotConvertAndWritesNothing) {
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    auto withHeader = [](int nx, int ny, int nz, int mode, int nsymbt, std::size_t dataBytes) {
        return rawmrc::join(rawmrc::header(nx, ny, nz, mode, nsymbt), Bytes(dataBytes, 1));
    };
    Stack truncated = toolrun::k2Stack(4, 3, 3);
    truncated.frames.resize(truncated.frames.size() - 1);
    // 46000 * 46000 * 4 = 8,464,000,000 bytes is over 2 GiB, but in mode 5 the section is
    // 2,116,000,000 bytes, under 2 GiB, so that case reaches the length check. 23170 * 23170
    // floats are 2,147,395,600 bytes, just under 2 GiB, so the length check refuses them too.
    Case cases[] = {
        {"missing input", {}, "Failed to read IN . Abort\n"},
        {"short header", Bytes(500, 0), "Failed to read IN . Abort\n"},
        {"mode 3", withHeader(2, 2, 1, 3, 0, 16), "Mode 3 of IN cannot be converted to float. Abort\n"},
        {"mode 4", withHeader(2, 2, 1, 4, 0, 32), "Mode 4 of IN cannot be converted to float. Abort\n"},
        {"mode 7", withHeader(2, 2, 1, 7, 0, 32), "Invalid MRC file IN: unknown mode 7. Abort\n"},
        {"mode -1", withHeader(2, 2, 1, -1, 0, 32), "Invalid MRC file IN: unknown mode -1. Abort\n"},
        {"no columns", withHeader(0, 2, 1, 5, 0, 32),
         "Invalid MRC file IN: columns and rows must be positive. Abort\n"},
        {"negative rows", withHeader(2, -2, 1, 5, 0, 32),
         "Invalid MRC file IN: columns and rows must be positive. Abort\n"},
        {"negative sections", withHeader(2, 2, -1, 5, 0, 32),
         "Invalid MRC file IN: the number of sections is negative. Abort\n"},
        {"negative extended header", withHeader(2, 2, 1, 5, -4, 32),
         "Invalid MRC file IN: the extended header does not fit in the file. Abort\n"},
        {"extended header beyond the file", withHeader(2, 2, 1, 5, 100, 32),
         "Invalid MRC file IN: the extended header does not fit in the file. Abort\n"},
        {"huge frame in a small file", withHeader(46000, 46000, 1, 5, 0, 32),
         "Invalid MRC file IN: the file is shorter than its sections. Abort\n"},
        {"section above 2 GiB", withHeader(46000, 46000, 1, 2, 0, 32),
         "Invalid MRC file IN: one section is larger than 2 GiB. Abort\n"},
        {"23170 x 23170 floats in 100 KB", withHeader(23170, 23170, 1, 2, 0, 100 * 1024 - 1024),
         "Invalid MRC file IN: the file is shorter than its sections. Abort\n"},
        {"truncated stack", truncated.file(),
         "Invalid MRC file IN: the file is shorter than its sections. Abort\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rawmrc::TempDir dir;
        std::string in = dir.file("in.mrc");
        // For the missing-input case, no input file is written at all.
        if (std::string(c.what) != "missing input") rawmrc::writeFile(in, c.file);
        Bytes previous{'g', 'o', 'o', 'd'};
        // An existing output with known bytes must still hold them after every refusal.
        rawmrc::writeFile(dir.file("out.mrc"), previous);
        auto r = toolrun::run(mrcconvert::run, "mrcconvert", {in, dir.file("out.mrc")});
        EXPECT_EQ(r.status, 1);
        std::string message = c.message;
        // Every message holds IN once, and it becomes the input path.
        message.replace(message.find("IN"), 2, in);
        EXPECT_EQ(r.out, message);
        EXPECT_EQ(rawmrc::readFile(dir.file("out.mrc")), previous);
        std::vector<std::string> expectedNames{"out.mrc"};
        if (std::string(c.what) != "missing input") expectedNames.insert(expectedNames.begin(), "in.mrc");
        EXPECT_EQ(toolrun::listFolder(dir.path()), expectedNames);
    }
}

TEST(MrcconvertRun, AGainFlagThatIsNoIntegerIsRefusedAndNothingIsWritten) {
    // The flags are rejected by gainFlag for different reasons: no digits, trailing text after 1
    // or 0, and a value too large for long (ERANGE).
    for (const char* flag : {"yes", "", "1x", "0.5", "99999999999999999999"}) {
        SCOPED_TRACE(flag);
        rawmrc::TempDir dir;
        const std::string in = dir.file("in.mrc");
        rawmrc::writeFile(in, toolrun::k2Stack(4, 3, 2).file());
        auto r = toolrun::run(mrcconvert::run, "mrcconvert", {in, dir.file("out.mrc"), flag});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  "bGain must be a whole number (0: no gain), not " + std::string(flag) + " . Abort\n");
        // Not even an output file may be created for a bad flag.
        EXPECT_EQ(toolrun::listFolder(dir.path()), std::vector<std::string>{"in.mrc"});
    }
}

TEST(MrcconvertRun, AnOutputThatCannotBeCreatedFails) {
    rawmrc::TempDir dir;
    rawmrc::writeFile(dir.file("in.mrc"), toolrun::k2Stack(4, 3, 1).file());
    // The parent folder does not exist, so the output cannot be created.
    std::string out = dir.file("missing-folder/out.mrc");
    auto r = toolrun::run(mrcconvert::run, "mrcconvert", {dir.file("in.mrc"), out});
    EXPECT_EQ(r.status, 1);
    // Gain progress lines come first, so only containment is checked.
    EXPECT_NE(r.out.find("Failed to create " + out + " . Abort\n"), std::string::npos);
}

// The input is still being read while the output is produced, so the result must equal the
// conversion of the original stack.
TEST(MrcconvertRun, InputAndOutputMayBeTheSameFile) {
    rawmrc::TempDir dir;
    Stack s = toolrun::k2Stack(4, 3, 2);
    rawmrc::writeFile(dir.file("in.mrc"), s.file());
    auto r = toolrun::run(mrcconvert::run, "mrcconvert", {dir.file("in.mrc"), dir.file("in.mrc")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rawmrc::readFile(dir.file("in.mrc")), expectedOutput(s, true));
}

}  // namespace
