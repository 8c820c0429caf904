/*
 * Checks the text that MRC::printInfo writes for the header of an opened file. The helper printed
 * captures that text through a POSIX memory stream. One test gives each header field a distinct
 * value and compares the whole output line by line. Another shows how the stored label count
 * limits the label lines printed.
 */
#include <cstdio>

#include "mrc/mrc.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

// open_memstream grows text as printInfo writes; fclose flushes it and sets size, and the caller
// must free the buffer.
std::string printed(const MRC& m) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    m.printInfo(out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

TEST(MRCPrintInfo, WithoutAStreamPrintsOnlyTheNotice) {
    MRC m;
    // No stream is open, so the output is only the notice, with no newline and no header fields.
    EXPECT_EQ(printed(m), "No MRC file was opened!");
}

TEST(MRCPrintInfo, PrintsEveryFieldInOrder) {
    rawmrc::TempDir dir;
    Bytes h = rawmrc::header(3838, 3710, 40, 5, 56955920);
    rawmrc::putI32(h, 16, -1);
    rawmrc::putI32(h, 20, 2);
    rawmrc::putI32(h, 24, 3);
    rawmrc::putI32(h, 28, 3838);
    rawmrc::putI32(h, 32, 3710);
    rawmrc::putI32(h, 36, 40);
    rawmrc::putF32(h, 40, 1.25f);
    rawmrc::putF32(h, 44, 2.5f);
    rawmrc::putF32(h, 48, 3.75f);
    for (int offset : {52, 56, 60}) rawmrc::putF32(h, offset, 90.0f);
    rawmrc::putI32(h, 64, 1);
    rawmrc::putI32(h, 68, 2);
    rawmrc::putI32(h, 72, 3);
    rawmrc::putF32(h, 76, -1.5f);
    rawmrc::putF32(h, 80, 255.0f);
    // The mean prints with three decimals, so 12.3456 becomes 12.346.
    rawmrc::putF32(h, 84, 12.3456f);
    rawmrc::putI32(h, 88, 1);
    rawmrc::putF32(h, 196, 0.5f);
    std::memcpy(&h[208], "MAP ", 4);
    // The machine stamp 0x4144 prints in decimal as 16708.
    rawmrc::putI32(h, 212, 0x4144);
    rawmrc::putF32(h, 216, 7.0f);
    // Two labels are in use; the second has no terminating zero within its 80 bytes and still
    // prints exactly 80 characters.
    rawmrc::putI32(h, 220, 2);
    std::memcpy(&h[224], "Talmera4 frame stack", 20);
    std::memset(&h[304], 'y', 80);  // fills its 80 characters
    rawmrc::writeFile(dir.file("i.mrc"), h);

    MRC m;
    ASSERT_EQ(m.open(dir.file("i.mrc").c_str(), "rb"), 1);
    std::string expected =
        "\tMRC Header size:                           1024\n"
        "\tNum of columns, rows,sections:             3838         3710           40\n"
        "\tMode:                                         5\n"
        "\tNum of First column, row, section:           -1            2            3\n"
        "\tNum of intervals along x, y, z:            3838         3710           40\n"
        "\tCell dimensions in angstroms:             1.250        2.500        3.750\n"
        "\tCell angles in degrees:                  90.000       90.000       90.000\n"
        "\tAxis for cols, rows, sections:                1            2            3\n"
        "\tMin, max, mean density value:            -1.500      255.000       12.346\n"
        "\tSpace group number:                           1\n"
        "\tNum of bytes for symmetry data:        56955920\n"
        "\tOrigin in X,Y,Z:                          0.500        0.000        0.000\n"
        "\tFile type:                         MAP \n"
        "\tMachine stamp:                            16708\n"
        "\trms deviationfrom mean density:           7.000\n"
        "\tNum of labels being used:                     2\n"
        "\t\tTalmera4 frame stack\n"
        "\t\t" +
        std::string(80, 'y') + "\n";
    EXPECT_EQ(printed(m), expected);
    m.close();
}

TEST(MRCPrintInfo, LabelCountIsClampedToTen) {
    rawmrc::TempDir dir;
    // Counts of 11 and 1000000 both print ten label lines, and -3 prints none; each label starts
    // with its own letter so that no label is empty.
    for (int nlabl : {11, 1000000, -3}) {
        SCOPED_TRACE(nlabl);
        Bytes h = rawmrc::header(1, 1, 0, 2, 0);
        rawmrc::putI32(h, 220, nlabl);
        for (int i = 0; i < 10; ++i) h[224 + 80 * i] = static_cast<unsigned char>('a' + i);
        rawmrc::writeFile(dir.file("l.mrc"), h);
        MRC m;
        ASSERT_EQ(m.open(dir.file("l.mrc").c_str(), "rb"), 1);
        std::string text = printed(m);
        std::size_t labelLines = 0;
        // Only label lines start with two tabs, so counting that pair counts the labels.
        for (std::size_t at = text.find("\t\t"); at != std::string::npos; at = text.find("\t\t", at + 1))
            ++labelLines;
        EXPECT_EQ(labelLines, nlabl < 0 ? 0u : 10u);
        m.close();
    }
}

}  // namespace
