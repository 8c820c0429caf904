#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/toolrun.h"

namespace {

// Runs a built tool through the shell; the exit status and what it printed on standard output.
std::pair<int, std::string> shell(const std::string& command) {
    std::FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ToolBinaries, ConvertAndExtractFromTheCommandLine) {
    // One literal: GCC 12 warns falsely (-Warray-bounds) on the inlined string + of a literal.
    const std::string bin = T4_BINARY_DIR "/tools/";
    rawmrc::TempDir dir;
    rawmrc::writeFile(dir.file("in.mrc"), toolrun::k2Stack(8, 6, 2).file());
    auto convert = shell(bin + "mrcconvert " + dir.file("in.mrc") + " " + dir.file("out.mrc") + " 1");
    EXPECT_EQ(convert.first, 0);
    EXPECT_NE(convert.second.find("...Read and write frame #001\nDone!\n"), std::string::npos);
    EXPECT_EQ(rawmrc::readFile(dir.file("out.mrc")).size(), 1024u + 2 * 8 * 6 * 4);
    auto extract = shell(bin + "gainextract " + dir.file("in.mrc") + " " + dir.file("gain.mrc"));
    EXPECT_EQ(extract.first, 0);
    EXPECT_EQ(rawmrc::readFile(dir.file("gain.mrc")).size(), 1024u + 8 * 6 * 4);
    EXPECT_EQ(shell(bin + "mrcconvert").first, 1);
    EXPECT_EQ(shell(bin + "gainextract 2>/dev/null only-one").first, 1);
}

}  // namespace
