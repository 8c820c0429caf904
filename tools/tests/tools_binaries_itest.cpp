#include <string>
#include <vector>

#include "support/toolrun.h"
#include "testsupport/ChildProcess.h"

namespace {

// Runs a built tool; the exit code and what it printed on standard output.
std::pair<int, std::string> run(const std::vector<std::string>& arguments) {
    ChildProcess tool(arguments);
    const int code = tool.wait();
    return {code, tool.output()};
}

TEST(ToolBinaries, ConvertAndExtractFromTheCommandLine) {
    // One literal: GCC 12 warns falsely (-Warray-bounds) on the inlined string + of a literal.
    const std::string bin = T4_BINARY_DIR "/tools/";
    rawmrc::TempDir dir;
    rawmrc::writeFile(dir.file("in.mrc"), toolrun::k2Stack(8, 6, 2).file());
    auto convert = run({bin + "mrcconvert", dir.file("in.mrc"), dir.file("out.mrc"), "1"});
    EXPECT_EQ(convert.first, 0);
    EXPECT_NE(convert.second.find("...Read and write frame #001\nDone!\n"), std::string::npos);
    EXPECT_EQ(rawmrc::readFile(dir.file("out.mrc")).size(), 1024u + 2 * 8 * 6 * 4);
    auto extract = run({bin + "gainextract", dir.file("in.mrc"), dir.file("gain.mrc")});
    EXPECT_EQ(extract.first, 0);
    EXPECT_EQ(rawmrc::readFile(dir.file("gain.mrc")).size(), 1024u + 8 * 6 * 4);
    EXPECT_EQ(run({bin + "mrcconvert"}).first, 1);
    EXPECT_EQ(run({bin + "gainextract", "only-one"}).first, 1);
}

}  // namespace
