/*
 * Tests for ui::Profile, a sectioned key=value settings store kept in one file. Each test gets its
 * own folder in the temp directory, named by process id and removed afterward. Text reads the
 * file's raw bytes so the CRLF output can be checked exactly. The tests cover a missing file,
 * tolerant parsing of bad lines, and a write that cannot reach the disk.
 */
#include "platform/ui/Profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ProfileFile : public testing::Test {
protected:
    ProfileFile() { std::filesystem::create_directories(folder); }
    ~ProfileFile() override { std::filesystem::remove_all(folder); }
    std::string Text() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The process id keeps test runs that happen at the same time apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("t4_profile_" + std::to_string(::getpid()));
    const std::filesystem::path path = folder / "Talmera4.ini";
};

TEST_F(ProfileFile, AMissingFileIsAnEmptyProfileAndAWriteMakesIt) {
    ui::Profile profile(path);
    EXPECT_EQ(profile.GetInt("Settings", "ApplicationLook", 215), 215);
    EXPECT_FALSE(profile.GetString("Settings", "ApplicationLook"));
    ASSERT_TRUE(profile.WriteInt("Settings", "ApplicationLook", 217));
    ASSERT_TRUE(profile.WriteString("Recent File List", "File1", "/data/a.dat"));
    // Sections come out in the order of their first write, and every line ends in CRLF.
    EXPECT_EQ(Text(), "[Settings]\r\nApplicationLook=217\r\n[Recent File List]\r\nFile1=/data/a.dat\r\n");
    ui::Profile again(path);
    EXPECT_EQ(again.GetInt("Settings", "ApplicationLook", 215), 217);
    EXPECT_EQ(again.GetString("Recent File List", "File1"), "/data/a.dat");
}

TEST_F(ProfileFile, ReadsWhatItCanAndFallsBackForTheRest) {
    // The input holds a key before any section, a line without '=', an empty key, spaces around a
    // key and value, a repeated section and an unclosed header.
    std::ofstream(path)
        << "ApplicationLook=1\n[Settings]\n junk line\n=7\n ApplicationLook = 2x \nOther=  5 \n"
           "[Settings]\nOther=6\n[Broken\n";
    ui::Profile profile(path);
    // Spaces around key and value are trimmed, so the value is "2x", which is no number, and the
    // default comes back.
    EXPECT_EQ(profile.GetInt("Settings", "ApplicationLook", 215), 215);  // "2x" is no number
    EXPECT_EQ(profile.GetString("Settings", "ApplicationLook"), "2x");
    // The two [Settings] blocks merge, and Other=6 replaces the earlier 5.
    EXPECT_EQ(profile.GetInt("Settings", "Other", 0), 6);  // the later line wins
    // A key written before any header cannot be reached as the "" section.
    EXPECT_FALSE(profile.GetString("", "ApplicationLook"));
    ASSERT_TRUE(profile.Remove("Settings", "ApplicationLook"));
    // A newline becomes a space so the value stays on one line.
    ASSERT_TRUE(profile.WriteString("Settings", "Line", "two\nlines"));
    // After the rewrite the junk, the keyless line and the broken header are gone, and the
    // repeated section is merged into one.
    EXPECT_EQ(Text(), "[Settings]\r\nOther=6\r\nLine=two lines\r\n");
}

TEST_F(ProfileFile, AFailedWriteIsReportedAndKeepsTheValueInMemory) {
    // This 20-byte plain file stands where the profile's folder would have to be.
    std::ofstream(folder / "plain") << "a file, not a folder";
    ui::Profile profile(folder / "plain" / "Talmera4.ini");
    EXPECT_FALSE(profile.WriteInt("Settings", "ApplicationLook", 219));
    // The failed write still updates the value held in memory.
    EXPECT_EQ(profile.GetInt("Settings", "ApplicationLook", 0), 219);
    // The fixture's own path was never created, so Text reads nothing.
    EXPECT_EQ(Text(), "");  // nothing was made anywhere
    EXPECT_EQ(std::filesystem::file_size(folder / "plain"), 20u);
}

}  // namespace
