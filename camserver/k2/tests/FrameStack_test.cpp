/*
 * Checks the dose-fragmentation stack writer: how many frames an exposure yields, the stack's file
 * names and MRC header, and the files StackWriterThread writes. Each writer test first makes the
 * file with CreateStackFile, then hands the job and a frame source to StackWriterThread, which
 * pulls frames until the count is reached or a frame fails to come. The test then reads back the
 * log rows, the callbacks in the order they fired, and the file itself. ServerLog puts its newest
 * row at 0, so row 0 always holds the last thing logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "camserver/common/ServerLog.h"
#include "camserver/k2/K2FrameStack.h"
#include "mrc/mrc.h"
#include "mrc/mrccheck.h"
#include "platform/win/FormatText.h"
#include "platform/win/Socket.h"
#include "testsupport/FileDigest.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/SyntheticImage.h"

namespace {

TEST(StackFrames, CountWithTheTolerance) {
    const struct {
        int exposureMs, frameMs, frames;
    } cases[] = {{1000, 250, 4}, {1000, 300, 3},    {900, 300, 3},
                 {100, 300, 0},  {60000, 1, 60000}, {0, 250, 0}};
    for (auto c : cases) {
        // The 1e-10 keeps an exact ratio such as 900 / 300 from falling just under 3 once
        // converted to float.
        const auto seconds = [](int ms) { return static_cast<float>(ms / 1000.0 + 1e-10); };
        EXPECT_EQ(StackFrameCount(seconds(c.exposureMs), seconds(c.frameMs)), c.frames)
            << c.exposureMs << "/" << c.frameMs;
    }
    // A zero or negative frame time yields no frames rather than a division by zero.
    EXPECT_EQ(StackFrameCount(1.0f, 0.0f), 0);
    EXPECT_EQ(StackFrameCount(1.0f, -0.25f), 0);
}

TEST(StackFrames, PathsAndTheHeaderOfBothModes) {
    EXPECT_EQ(StackPath("E:\\tmp_TalmeraDoseFragStack.mrc", 1), "E:\\tmp_TalmeraDoseFragStack.mrc0001.mrc");
    EXPECT_EQ(StackPath("/d/s", 12), "/d/s0012.mrc");
    // In mode 5 the extended header is nx * ny * 4 bytes, which is room for one float per pixel.
    // The checked size is 1024 + that + 40 one-byte frames.
    const MRCHeader eight = K2FrameStackHeader(3838, 3710, 40, 5);
    EXPECT_EQ(eight.nsymbt, 3838 * 3710 * 4);
    EXPECT_EQ(eight.alpha, 90.0f);
    EXPECT_EQ(eight.mapr, 2);
    EXPECT_EQ(eight.mx, 0);
    EXPECT_EQ(checkMRCHeader(eight, 1024 + int64_t{3838} * 3710 * 4 + int64_t{40} * 3838 * 3710), "");
    // Float frames have no extended header, so the file is 1024 + 40 frames of 4-byte pixels.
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
        // calls_ counts every request, including the ones that return nullptr. With missing = 2,
        // the third call and every later one fail.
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
    // 8 x 4 = 32 pixels at one byte each, which matches Frames(32, ...). 1.0 / 0.25 gives the 4
    // frames the thread returns.
    StackJob job{folder.File("s.mrc"), 8, 4, 5, 1.0f, 0.25f, {}, {}};
    const std::string path = job.path;
    job.file = CreateStackFile(job, log);
    ASSERT_TRUE(job.file.Valid());
    // Mode 5 with an empty gain vector logs this row as soon as the file is created.
    EXPECT_EQ(log.List().GetRow(0)->at(3), "No gain reference: the gain map of " + path + " is 1.0");
    Frames frames(32, 100);
    int over = 0, finished = 0, failed = 0;
    EXPECT_EQ(StackWriterThread(std::move(job), frames,
                                {[&] { ++over; }, [&] { ++finished; }, [&] { ++failed; }}, log),
              4);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(failed, 0);
    MRC stack(path.c_str(), "rb");
    std::vector<float> gain(32);
    ASSERT_GT(stack.readGainInHeader(gain.data()), 0);
    EXPECT_TRUE(std::all_of(gain.begin(), gain.end(), [](float g) { return g == 1.0f; }));
    std::vector<uint8_t> frame(32);
    // Frame index 3 is the fourth frame, so its bytes are 4.
    ASSERT_GT(stack.read2DIm(frame.data(), 3), 0);
    EXPECT_EQ(frame[31], 4);
    // The "Save" row now sits above the gain row. Its first field is copied from itself, so it is
    // left unchecked.
    EXPECT_EQ(log.List().GetRow(0), (std::vector<std::string>{log.List().GetRow(0)->at(0), "127.0.0.1",
                                                              "Save", "Dose fragmentation stack: " + path}));
}

TEST(StackWriter, NoFramesGivesAHeaderOnlyFileAtOnce) {
    TemporaryFolder folder;
    ServerLog log;
    // 0.1 / 0.3 rounds down to zero frames, so the source is never asked for one. Only the
    // 1024-byte header is written.
    StackJob job{folder.File("s.mrc"), 8, 4, 2, 0.1f, 0.3f, {}, {}};
    const std::string path = job.path;
    job.file = CreateStackFile(job, log);
    Frames frames(128, 100);
    int over = 0;
    EXPECT_EQ(StackWriterThread(std::move(job), frames, {[&] { ++over; }, {}, {}}, log), 0);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(frames.calls_, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 1024u);
}

TEST(StackWriter, NeverCreatesOverAFileNorLeavesOne) {
    TemporaryFolder folder;
    ServerLog log;
    StackJob job{folder.File("s.mrc"), 8, 4, 2, 1.0f, 0.5f, {}, {}};
    {
        std::FILE* f = std::fopen(job.path.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    }
    // An existing file makes creation fail and stays as it was: still the 3 bytes "old".
    EXPECT_FALSE(CreateStackFile(job, log).Valid());
    EXPECT_EQ(std::filesystem::file_size(job.path), 3u);
    EXPECT_EQ(log.List().GetRow(0)->at(2), "Failed");
    EXPECT_EQ(log.List().GetRow(0)->at(3), "Failed to create " + job.path + ": File exists");
    job.path = folder.File("missing/s.mrc");
    EXPECT_FALSE(CreateStackFile(job, log).Valid());
    EXPECT_EQ(log.List().GetRow(0)->at(3), "Failed to create " + job.path + ": No such file or directory");
}

// A stack is created with mode 0666 masked by the umask, as every file the server writes.
TEST(StackWriter, TheStacksModeIsTheUmasks) {
    TemporaryFolder folder;
    ServerLog log;
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        // The mask is written into the name in octal, so each pass creates a new file instead of
        // failing on the last one.
        StackJob job{folder.File(win::FormatText("s%03o.mrc", static_cast<unsigned>(mask))),
                     8,
                     4,
                     2,
                     0.1f,
                     0.3f,
                     {},
                     {}};
        // The umask is restored straight after creation, so the other tests keep the process's own
        // mask.
        const mode_t previous = ::umask(mask);
        job.file = CreateStackFile(job, log);
        ::umask(previous);
        ASSERT_TRUE(job.file.Valid()) << job.path;
        job.file.Close();
        struct stat info {};
        ASSERT_EQ(::lstat(job.path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << job.path;
    }
}

// Frames 3 and 4 of 4 do not come: the failure is known before the exposure ends, the header counts the two
// frames on disk, the file ends after them and no notice goes out; a stack whose first frame does not come
// leaves no file.
TEST(StackWriter, AStackCutShortKeepsItsFramesAndSaysSo) {
    TemporaryFolder folder;
    uint16_t closed = 0;  // a notice would leave the row "Failed to send the stack name ..."
    {
        // The listener closes at the end of this block, which leaves a port that should refuse a
        // connection. A notice sent there would log a failure, and the loop below checks that none
        // was logged.
        platform::TcpListener gone = platform::TcpListener::listen("127.0.0.1", 0);
        closed = gone.port();
    }
    for (const int delivered : {2, 0}) {
        ServerLog log;
        StackJob job{folder.File("s" + std::to_string(delivered) + ".mrc"), 8, 4, 2, 1.0f, 0.25f, {}, {}};
        const std::string path = job.path;
        job.notice = {"127.0.0.1", closed, true};
        job.file = CreateStackFile(job, log);
        Frames frames(128, delivered);
        std::vector<std::string> events;
        EXPECT_EQ(StackWriterThread(std::move(job), frames,
                                    {[&] { events.push_back("over"); }, [&] { events.push_back("finished"); },
                                     [&] { events.push_back("failed"); }},
                                    log),
                  delivered);
        // "failed" comes first because the missing frame is known before the exposure's count is
        // reached.
        EXPECT_EQ(events, (std::vector<std::string>{"failed", "over", "finished"}));
        for (int i = 0; i < log.List().GetCount(); ++i)
            EXPECT_EQ(log.List().GetRow(i)->at(3).find("Failed to send"), std::string::npos);
        const auto row = *log.List().GetRow(0);
        EXPECT_EQ(row[2], "Failed");
        if (delivered == 0) {
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(row[3], "Dose fragmentation stack: " + path + " is not saved: frame 1 did not come");
            continue;
        }
        EXPECT_EQ(row[3], "Dose fragmentation stack: " + path + " holds 2 of 4 frames: frame 3 did not come");
        MRC stack(path.c_str(), "rb");
        EXPECT_EQ(stack.getNz(), 2);
        // 2 frames of 8 x 4 floats, 128 bytes each, follow the header. The two frames that never
        // came leave no space.
        EXPECT_EQ(std::filesystem::file_size(path), 1024u + 2u * 128);
    }
}

// A cut (the program closing on a signal) after two frames: the two stay, counted by the header, and the row
// says the close cut the stack.
TEST(StackWriter, ACutStackKeepsTheFramesTakenAndSaysTheCloseCutIt) {
    class CutAfterTwo : public Frames {
    public:
        CutAfterTwo() : Frames(128, 4) {}
        // Cut() is true once two frames have been handed out, so the third request gets nullptr.
        bool Cut() const override { return calls_ >= 2; }
        const uint8_t* GetNextFrame(bool& exposureDone) override {
            return Cut() ? nullptr : Frames::GetNextFrame(exposureDone);
        }
    };
    TemporaryFolder folder;
    ServerLog log;
    StackJob job{folder.File("cut.mrc"), 8, 4, 2, 1.0f, 0.25f, {}, {}};
    const std::string path = job.path;
    job.file = CreateStackFile(job, log);
    CutAfterTwo frames;
    // Empty callbacks are passed, so only the returned count and the log row show the outcome.
    EXPECT_EQ(StackWriterThread(std::move(job), frames, {}, log), 2);
    EXPECT_EQ(log.List().GetRow(0)->at(3),
              "Dose fragmentation stack: " + path + " holds 2 of 4 frames: the close cut the stack");
    MRC stack(path.c_str(), "rb");
    EXPECT_EQ(stack.getNz(), 2);
    EXPECT_EQ(std::filesystem::file_size(path), 1024u + 2u * 128);
}

TEST(StackWriter, ALongPathIsWrittenButGetsNoNotice) {
    TemporaryFolder folder;
    ServerLog log;
    // The name alone is 214 characters. SendStackName refuses the path before trying to connect,
    // so port 1 is never reached.
    std::string name(210, 'x');
    name.append(".mrc");
    const std::string path = folder.File(name);
    EXPECT_FALSE(SendStackName({"127.0.0.1", 1, true}, path, log));
    EXPECT_EQ(log.List().GetRow(0)->at(3),
              win::FormatText("Stack path too long for the stack notice: %s", path.c_str()));
}

// The bytes of the stack files, pinned: float frames whole, cut short by a missing frame and by a failed
// write, and 8-bit frames after a gain map.
TEST(StackWriter, FilesKeepTheirBytes) {
    const struct {
        const char* name;
        int32_t mode;
        int delivered;
        rlim_t largestFile;
        FileDigest digest;
    } cases[] = {
        {"whole", 2, 100, RLIM_INFINITY, {1536, 0x1ad3b687ae0714c1ull}},
        {"missing", 2, 2, RLIM_INFINITY, {1280, 0x231a7abc3aa744b7ull}},
        {"full", 2, 100, 1024 + 128 * 2 + 50, {1280, 0x231a7abc3aa744b7ull}},
        {"eight", 5, 100, RLIM_INFINITY, {1280, 0x1626ce38bce7d1daull}},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        ServerLog log;
        StackJob job{folder.File(std::string(c.name) + ".mrc"), 8, 4, c.mode, 1.0f, 0.25f, {}, {}};
        const std::string path = job.path;
        // Only mode 5 gets a gain map, with values 0.5, 0.625, ... for the 32 pixels.
        for (int i = 0; i < 32 && c.mode == 5; ++i) job.gain.push_back(0.5f + static_cast<float>(i) / 8);
        job.file = CreateStackFile(job, log);
        ASSERT_TRUE(job.file.Valid()) << c.name;
        Frames frames(c.mode == 5 ? 32 : 128, c.delivered);
        {
            // The limit is held only while the thread writes, so reading the digest afterwards is
            // not capped.
            FileSizeLimit limit(c.largestFile);
            StackWriterThread(std::move(job), frames, {}, log);
        }
        EXPECT_EQ(DigestOfFile(path), c.digest) << c.name;
    }
}

}  // namespace
