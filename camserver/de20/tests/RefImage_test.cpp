/*
 * Tests RefImage against a per-test program folder. They check the path it builds, the MRC it
 * writes and its refusal to save an empty record. They also check that a failed save keeps the
 * previous file, and that a link at "name.new" is neither followed nor removed.
 */
#include "camserver/de20/RefImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mrc/mrc.h"
#include "platform/win/ProgramFolder.h"
#include "testsupport/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

// A program folder of the test's own.
class RefImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and separate tests from sharing a
        // folder.
        home_ = fs::temp_directory_path() / ("refimage-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        // Every path RefImage builds in this test resolves under home_.
        win::SetProgramFolder(home_.string(), nullptr);
    }
    void TearDown() override {
        // Clearing the override restores the default program folder for other tests.
        win::SetProgramFolder(std::nullopt, nullptr);
        fs::remove_all(home_);
    }
    fs::path home_;
};

std::vector<float> Ramp(int n) {
    std::vector<float> values(n);
    // Values run from -3 in steps of 0.5: 24 of them end at 8.5, which gives the expected minimum
    // and maximum.
    for (int i = 0; i < n; ++i) values[i] = 0.5f * i - 3.0f;
    return values;
}

TEST_F(RefImageTest, PathIsTheFlatFieldFolderOfTheProgram) {
    RefImage ref;
    EXPECT_EQ(ref.GetPath(), (home_ / "DE_FlatField" / "None.mrc").string());
    ref.SetName("EM_Dark.mrc");
    EXPECT_EQ(ref.GetPath(), (home_ / "DE_FlatField" / "EM_Dark.mrc").string());
    ref.SetName(std::string(200, 'n'));
    // 200 characters are cut to the 127 that fit before the terminator.
    EXPECT_EQ(std::string(ref.name).size(), 127u);
}

TEST_F(RefImageTest, SaveWritesAFloatMrcInAFolderItCreates) {
    RefImage ref;
    ref.SetName("TV_Gain.mrc");
    const std::vector<float> values = Ramp(6 * 4);
    ref.SetData(6, 4, values.data());
    ASSERT_TRUE(ref.Save());

    MRC file;
    ASSERT_EQ(file.open(ref.GetPath().c_str(), "rb"), 1);
    EXPECT_EQ(file.getNx(), 6);
    EXPECT_EQ(file.getNy(), 4);
    EXPECT_EQ(file.getNz(), 1);
    // Mode 2 is the float mode read back with read2DIm_32bit, and 24 floats make 96 bytes.
    EXPECT_EQ(file.getMode(), 2);
    EXPECT_EQ(file.getMin(), -3.0f);
    EXPECT_EQ(file.getMax(), 8.5f);
    std::vector<float> read(24);
    EXPECT_EQ(file.read2DIm_32bit(read.data(), 0), 24 * 4);
    file.close();
    EXPECT_EQ(read, values);
    // A 1024-byte header before the data, and no ".new" file left behind once the save has
    // committed.
    EXPECT_EQ(fs::file_size(ref.GetPath()), 1024u + 24 * 4);
    EXPECT_FALSE(fs::exists(ref.GetPath() + ".new"));
}

TEST_F(RefImageTest, EmptyRecordsAreNotSaved) {
    const float value = 1.0f;
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 4}, {4, 0}, {-2, -2}}) {
        RefImage ref;
        ref.SetName("EM_Gain.mrc");
        ref.SetData(width, height, &value);
        // An empty size resets width to 0 even though a source was given.
        EXPECT_EQ(ref.width, 0);
        EXPECT_FALSE(ref.Save());
        EXPECT_FALSE(fs::exists(ref.GetPath()));
    }
}

TEST_F(RefImageTest, AFailedSaveLeavesTheFileBefore) {
    RefImage ref;
    ref.SetName("EM_Dark.mrc");
    const std::vector<float> first = Ramp(4);
    ref.SetData(2, 2, first.data());
    ASSERT_TRUE(ref.Save());
    const auto before = fs::file_size(ref.GetPath());

    // The new file cannot grow to its size, as on a full disk.
    const std::vector<float> second = Ramp(64);
    ref.SetData(8, 8, second.data());
    {
        // The limit allows the header plus 64 bytes, but 8 x 8 floats need 256, so the write falls
        // short.
        FileSizeLimit full(1024 + 64);
        EXPECT_FALSE(ref.Save());
    }
    // Only the original file remains in the folder, so the partial new file was not left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(ref.GetPath()).parent_path()), {}), 1);
    EXPECT_EQ(fs::file_size(ref.GetPath()), before);
    MRC file;
    ASSERT_EQ(file.open(ref.GetPath().c_str(), "rb"), 1);
    EXPECT_EQ(file.getNx(), 2);
    file.close();
}

// A link at the name the temporary once had is left alone, and so is the file it names.
TEST_F(RefImageTest, ALinkAtTheOldTemporaryNameIsNotFollowed) {
    RefImage ref;
    ref.SetName("EM_Gain.mrc");
    const std::vector<float> values = Ramp(4);
    ref.SetData(2, 2, values.data());
    fs::create_directories(fs::path(ref.GetPath()).parent_path());
    const fs::path victim = fs::path(ref.GetPath()).parent_path() / "victim";
    std::ofstream(victim) << "fourteen bytes";
    // A link named "name.new" points at an unrelated file before the save.
    fs::create_symlink(victim, ref.GetPath() + ".new");
    ASSERT_TRUE(ref.Save());
    // The victim keeps its fourteen bytes and the link stays in place, yet the save still succeeds
    // with a 2 x 2 image.
    EXPECT_EQ(fs::file_size(victim), 14u);
    EXPECT_TRUE(fs::is_symlink(ref.GetPath() + ".new"));
    EXPECT_EQ(fs::file_size(ref.GetPath()), 1024u + 4 * 4);
}

}  // namespace
