#include <gtest/gtest.h>

#include <filesystem>

#include "camserver/common/ServerLog.h"
#include "camserver/k2/K2FrameStack.h"
#include "mrc/mrc.h"
#include "mrc/mrccheck.h"
#include "testsupport/SyntheticImage.h"

namespace {

TEST(StackFrames, CountWithTheTolerance) {
    const struct {
        int exposureMs, frameMs, frames;
    } cases[] = {{1000, 250, 4}, {1000, 300, 3},    {900, 300, 3},
                 {100, 300, 0},  {60000, 1, 60000}, {0, 250, 0}};
    for (auto c : cases) {
        const auto seconds = [](int ms) { return static_cast<float>(ms / 1000.0 + 1e-10); };
        EXPECT_EQ(StackFrameCount(seconds(c.exposureMs), seconds(c.frameMs)), c.frames)
            << c.exposureMs << "/" << c.frameMs;
    }
    EXPECT_EQ(StackFrameCount(1.0f, 0.0f), 0);
    EXPECT_EQ(StackFrameCount(1.0f, -0.25f), 0);
}

TEST(StackFrames, PathsAndTheHeaderOfBothModes) {
    EXPECT_EQ(StackPath("E:\\tmp_TalmeraDoseFragStack.mrc", 1), "E:\\tmp_TalmeraDoseFragStack.mrc0001.mrc");
    EXPECT_EQ(StackPath("/d/s", 12), "/d/s0012.mrc");
    const MRCHeader eight = K2FrameStackHeader(3838, 3710, 40, 5);
    EXPECT_EQ(eight.nsymbt, 3838 * 3710 * 4);
    EXPECT_EQ(eight.alpha, 90.0f);
    EXPECT_EQ(eight.mapr, 2);
    EXPECT_EQ(eight.mx, 0);
    EXPECT_EQ(checkMRCHeader(eight, 1024 + int64_t{3838} * 3710 * 4 + int64_t{40} * 3838 * 3710), "");
    const MRCHeader floats = K2FrameStackHeader(3838, 3710, 40, 2);
    EXPECT_EQ(floats.nsymbt, 0);
    EXPECT_EQ(checkMRCHeader(floats, 1024 + int64_t{40} * 3838 * 3710 * 4), "");
}

// Frame i: every byte i + 1; fails from `missing` on.
class Frames : public StackFrameSource {
public:
    Frames(int pixels, int missing) : bytes_(static_cast<size_t>(pixels)), missing_(missing) {}
    const uint8_t* GetNextFrame(bool& exposureDone) override {
        exposureDone = false;
        if (++calls_ > missing_) return nullptr;
        std::fill(bytes_.begin(), bytes_.end(), static_cast<uint8_t>(calls_));
        return bytes_.data();
    }
    int calls_ = 0;

private:
    std::vector<uint8_t> bytes_;
    int missing_;
};

TEST(StackWriter, EightBitWithoutGainWritesOnesAndSignalsOnce) {
    TemporaryFolder folder;
    ServerLog log;
    StackJob job{folder.File("s.mrc"), 8, 4, 5, 1.0f, 0.25f, {}, {}};
    Frames frames(32, 100);
    int over = 0, finished = 0;
    EXPECT_EQ(StackWriterThread(job, frames, {[&] { ++over; }, [&] { ++finished; }}, log), 4);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(finished, 1);
    MRC stack(job.path.c_str(), "rb");
    std::vector<float> gain(32);
    ASSERT_GT(stack.readGainInHeader(gain.data()), 0);
    EXPECT_TRUE(std::all_of(gain.begin(), gain.end(), [](float g) { return g == 1.0f; }));
    std::vector<uint8_t> frame(32);
    ASSERT_GT(stack.read2DIm(frame.data(), 3), 0);
    EXPECT_EQ(frame[31], 4);
    EXPECT_EQ(log.List().GetRow(0)->at(3), "No gain reference: the gain map of " + job.path + " is 1.0");
}

TEST(StackWriter, NoFramesGivesAHeaderOnlyFileAtOnce) {
    TemporaryFolder folder;
    ServerLog log;
    StackJob job{folder.File("s.mrc"), 8, 4, 2, 0.1f, 0.3f, {}, {}};
    Frames frames(128, 100);
    int over = 0;
    EXPECT_EQ(StackWriterThread(job, frames, {[&] { ++over; }, {}}, log), 0);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(frames.calls_, 0);
    EXPECT_EQ(std::filesystem::file_size(job.path), 1024u);
}

TEST(StackWriter, NeverWritesOverAFile) {
    TemporaryFolder folder;
    ServerLog log;
    StackJob job{folder.File("s.mrc"), 8, 4, 2, 1.0f, 0.5f, {}, {}};
    {
        std::FILE* f = std::fopen(job.path.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    }
    Frames frames(128, 100);
    int over = 0;
    EXPECT_EQ(StackWriterThread(job, frames, {[&] { ++over; }, {}}, log), 0);
    EXPECT_EQ(frames.calls_, 2);  // drained all the same
    EXPECT_EQ(over, 1);
    EXPECT_EQ(std::filesystem::file_size(job.path), 3u);
    EXPECT_EQ(log.List().GetRow(0)->at(3), "Failed to create " + job.path);
}

TEST(StackWriter, ALongPathIsWrittenButGetsNoNotice) {
    TemporaryFolder folder;
    ServerLog log;
    std::string name(210, 'x');
    name.append(".mrc");
    const std::string path = folder.File(name);
    EXPECT_FALSE(SendStackName({"127.0.0.1", 1, true}, path, log));
    EXPECT_EQ(log.List().GetRow(0)->at(3),
              FormatText("Stack path too long for the stack notice: %s", path.c_str()));
}

}  // namespace
