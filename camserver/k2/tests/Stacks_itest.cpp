/*
 * Tests of dose-fragmentation stack writing, using an in-process KestrinFixture server with a fake
 * camera board and the dialog's controls. Each test sets the stack mode, exposure, prefix or film
 * number through those controls. It then sends EM requests with CameraServerClient. Afterwards it
 * inspects the MRC files, the film number control, the log rows and the board's call counts.
 * RowsStarting lists the newest row first, and in each row column 2 holds the status and column 3
 * the text. After an asynchronous request, WaitForWriter must run before the stack file is read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "camserver/k2/KestrinIds.h"
#include "mrc/mrc.h"
#include "platform/win/FormatText.h"
#include "platform/win/Socket.h"
#include "protocol/CameraServerClient.h"
#include "protocol/CtfFindMessage.h"
#include "protocol/ServerAddresses.h"
#include "support/KestrinFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/MountedFolder.h"
#include "testsupport/WaitUntil.h"

namespace {

// A fixture whose stacks go to its own folder, in the stack mode of the given radio.
class KestrinStacks : public testing::Test {
protected:
    void SetUp() override {
        CameraIP.Set("127.0.0.1");
        // The fixture picks its own EM port; the client needs it before any request.
        client_.EmPort = server_.EmPort();
        prefix_ = server_.File("stack_");
        auto& controls = server_.Dialog().Controls;
        controls.SetText(IDC_STACKPREFIX, prefix_);
        // Notices stay off unless a test turns them on, so a request makes no connection to a
        // CTF-find address.
        controls.SetCheck(IDC_SENDSTACKNOTICE, false);
    }
    // All three controls are set on every call, so each test states its whole stack mode.
    void Mode(int radio, bool eightBit, bool async) {
        auto& controls = server_.Dialog().Controls;
        controls.SetCheck(radio, true);
        controls.SetCheck(IDC_EIGHTBIT, eightBit);
        controls.SetCheck(IDC_ASYNC, async);
    }
    // An EM request of w x h at binning 1; true when every byte came.
    bool Acquire(int32_t exposureMs, int32_t w, int32_t h) {
        // The corners are inclusive: (w-1, h-1) gives w x h pixels at binning 1.
        client_.SetEMRegion(exposureMs, 0, 0, w - 1, h - 1, 1, 1);
        return client_.AcquireEM();
    }
    bool AllZero(int32_t pixels) const {
        return std::all_of(client_.EmImage, client_.EmImage + pixels, [](float v) { return v == 0; });
    }
    // Waits for the stack writer of the EM camera.
    void WaitForWriter() { server_.Dialog().OnClose(); }

    KestrinFixture server_;
    CameraServerClient client_;
    std::string prefix_;
};

TEST_F(KestrinStacks, CountingStackIsReadBackFrameByFrame) {
    // 1000 ms over 250 ms frames gives 4 frames. The fake camera fills frame z with z + 1, as the
    // loop below checks.
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    server_.Dialog().Controls.SetText(IDC_FRAMEEXPOSURE, "250");
    ASSERT_TRUE(Acquire(1000, 64, 48));
    EXPECT_TRUE(AllZero(64 * 48));
    const std::string path = prefix_ + "0001.mrc";
    MRC stack(path.c_str(), "rb");
    ASSERT_TRUE(stack.hasFile());
    EXPECT_EQ(stack.getNx(), 64);
    EXPECT_EQ(stack.getNy(), 48);
    EXPECT_EQ(stack.getNz(), 4);
    EXPECT_EQ(stack.getMode(), 2);
    // Float stacks carry no extended header.
    EXPECT_EQ(stack.getSymdatasize(), 0);
    std::vector<float> frame(64 * 48);
    for (int z = 0; z < 4; ++z) {
        ASSERT_GT(stack.read2DIm(frame.data(), z), 0);
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [z](float v) { return v == z + 1.0f; })) << z;
    }
    // The expected size is a 1024-byte header plus 4 frames of 64 * 48 pixels at 4 bytes each:
    // 1024 + 49152 = 50176 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 1024u + 4u * 64 * 48 * 4);
    // The film number moves from 1 to 2 once the stack is used.
    EXPECT_EQ(server_.Dialog().Controls.GetText(IDC_FILMNUMBER), "2");
    const auto save = server_.RowsStarting("Dose fragmentation stack: ");
    ASSERT_EQ(save.size(), 1u);
    EXPECT_EQ(save[0][2], "Save");
    EXPECT_EQ(save[0][3], "Dose fragmentation stack: " + path);
    EXPECT_EQ(server_.RowsStarting("Acquire Image").at(0)[2], "Success");
}

TEST_F(KestrinStacks, EightBitStackCarriesTheGainMapThatMrcconvertApplies) {
    Mode(IDC_DOSEFRAGCENTROID, true, true);
    server_.Dialog().Controls.SetText(IDC_FRAMEEXPOSURE, "300");
    // The header mode is 5, and the extended header holds one float per pixel: 40 * 30 * 4 = 4800
    // bytes, the gain map.
    ASSERT_TRUE(Acquire(900, 40, 30));  // 0.9 s / 0.3 s: 3 frames
    // The request is asynchronous and may return before the writer finishes, so the file is read
    // only after waiting.
    WaitForWriter();
    const std::string path = prefix_ + "0001.mrc";
    MRC stack(path.c_str(), "rb");
    ASSERT_TRUE(stack.hasFile());
    EXPECT_EQ(stack.getNz(), 3);
    EXPECT_EQ(stack.getMode(), 5);
    EXPECT_EQ(stack.getSymdatasize(), 40 * 30 * 4);
    std::vector<float> gain(40 * 30);
    ASSERT_GT(stack.readGainInHeader(gain.data()), 0);
    EXPECT_EQ(gain, FakeK2Camera::GainMap(40, 30));
    stack.close();

    const std::string converted = server_.File("converted.mrc");
    ASSERT_EQ(ChildProcess({BuiltProgram("tools/mrcconvert"), path, converted}).wait(), 0);
    MRC out(converted.c_str(), "rb");
    ASSERT_EQ(out.getNz(), 3);
    std::vector<float> frame(40 * 30);
    ASSERT_GT(out.read2DIm(frame.data(), 2), 0);
    // The third frame of the fake camera holds 3 everywhere, so the converted frame must be 3
    // times the gain at each pixel.
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_FLOAT_EQ(frame[i], 3.0f * gain[i]) << i;
}

TEST_F(KestrinStacks, AnExistingStackIsNeverOverwritten) {
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    // Two 4-byte files already hold the first names; the stack must take 0003, and the film number
    // moves on to 4.
    for (const char* name : {"0001.mrc", "0002.mrc"}) {
        std::FILE* f = std::fopen((prefix_ + name).c_str(), "wb");
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_EQ(std::filesystem::file_size(prefix_ + "0001.mrc"), 4u);
    EXPECT_EQ(std::filesystem::file_size(prefix_ + "0002.mrc"), 4u);
    EXPECT_TRUE(std::filesystem::exists(prefix_ + "0003.mrc"));
    EXPECT_EQ(server_.Dialog().Controls.GetText(IDC_FILMNUMBER), "4");
}

TEST_F(KestrinStacks, MissingFramesEndTheStackWithTheFramesWritten) {
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    // The board gives only 2 of the 4 frames. The third GetNextFrame call gets nothing and ends
    // the stack, which is then 1024 + 2 * 1024 = 3072 bytes.
    server_.Board().framesDelivered = 2;
    ASSERT_TRUE(Acquire(1000, 16, 16));
    const std::string path = prefix_ + "0001.mrc";
    MRC stack(path.c_str(), "rb");
    EXPECT_EQ(stack.getNz(), 2);
    EXPECT_EQ(std::filesystem::file_size(path), 1024u + 2u * 16 * 16 * 4);
    EXPECT_EQ(server_.Board().Count("GetNextFrame"), 3);
}

// The file is made before the camera is asked: a stack that cannot be saved is not acquired.
TEST_F(KestrinStacks, AStackThatCannotBeCreatedIsNotAcquiredAndFails) {
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    server_.Dialog().Controls.SetText(IDC_STACKPREFIX, server_.File("missing/folder/stack_"));
    // The client still receives every byte (zeros), even though the row says Failed.
    ASSERT_TRUE(Acquire(1000, 16, 16));
    EXPECT_TRUE(AllZero(16 * 16));
    EXPECT_EQ(server_.Board().Count("GetNextFrame"), 0);
    EXPECT_EQ(server_.RowsStarting("Failed to create ").size(), 1u);
    EXPECT_EQ(server_.RowsStarting("Acquire Image").at(0)[2], "Failed");
    EXPECT_TRUE(server_.RowsStarting("Dose fragmentation stack").empty());
    EXPECT_EQ(server_.Dialog().Controls.GetText(IDC_FILMNUMBER), "2");  // moves on whatever the result
}

TEST_F(KestrinStacks, StacksToAReadOnlyFolderFailWithoutAnyFile) {
    // A 1 MiB file system mounted read-only.
    MountedFolder folder(1 << 20, true);
    if (!folder.mounted()) GTEST_SKIP() << "mounting a file system needs root";
    Mode(IDC_DOSEFRAGCOUNTING, false, true);
    server_.Dialog().Controls.SetText(IDC_STACKPREFIX, folder.File("stack_"));
    // Five asynchronous requests each fail at creating their file, yet the film number still moves
    // on. The newest refusal is therefore stack_0005.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Acquire(1000, 16, 16));
        EXPECT_TRUE(AllZero(16 * 16));
    }
    WaitForWriter();
    EXPECT_EQ(server_.Board().Count("GetNextFrame"), 0);
    const auto requests = server_.RowsStarting("Acquire Image");
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& row : requests) EXPECT_EQ(row[2], "Failed");
    const auto refused = server_.RowsStarting("Failed to create ");
    ASSERT_EQ(refused.size(), 5u);
    EXPECT_EQ(refused[0][3], "Failed to create " + folder.File("stack_0005.mrc") + ": Read-only file system");
    EXPECT_TRUE(server_.RowsStarting("Dose fragmentation stack").empty());
    // An empty listing means no file, not even an empty one, was left.
    EXPECT_EQ(folder.Listing(), "");
}

// 64 x 64 float frames of 16 KiB on a file system of 256 KiB: the first stack of ten frames fits when it
// begins, and another file fills the disk after its third frame. The file left is a whole stack of the frames
// on disk; the next stack does not fit the space left and is not begun.
TEST_F(KestrinStacks, AFullFileSystemKeepsTheFramesWrittenAndLeavesNoEmptyFile) {
    MountedFolder folder(256 * 1024, false);
    if (!folder.mounted()) GTEST_SKIP() << "mounting a file system needs root";
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    auto& controls = server_.Dialog().Controls;
    controls.SetText(IDC_STACKPREFIX, folder.File("stack_"));
    controls.SetText(IDC_FRAMEEXPOSURE, "100");
    // Each 64 x 64 float frame is 16384 bytes.
    const uint64_t frameBytes = 64 * 64 * 4;
    const std::string first = folder.File("stack_0001.mrc");
    // The board holds every frame after the third until holdFrames is set, so the request blocks
    // and runs on its own thread.
    server_.Board().holdAfter = 3;
    auto request = std::async(std::launch::async, [this] { return Acquire(1000, 64, 64); });
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            // The error_code form of file_size returns a failure value instead of throwing while
            // the file does not exist yet. The wait ends at 1024 + 3 * 16384 = 50176 bytes.
            return std::filesystem::file_size(first, error) == 1024 + 3 * frameBytes;
        },
        std::chrono::seconds(30)));
    {
        std::FILE* hog = std::fopen(folder.File("hog").c_str(), "wb");
        ASSERT_NE(hog, nullptr);
        const std::vector<char> block(4096, 'h');
        // Writes 4 KiB blocks until a write or flush fails, which leaves the disk full.
        while (std::fwrite(block.data(), 1, block.size(), hog) == block.size() && std::fflush(hog) == 0) {
        }
        std::fclose(hog);
    }
    // Releases the fourth frame, whose write then fails with no space left.
    server_.Board().holdFrames.Set();
    ASSERT_TRUE(request.get());
    // 10 frames of 16 KiB plus the header come to about 161 KiB, reported as 0.2 MiB.
    ASSERT_TRUE(Acquire(1000, 64, 64));  // 161 KiB: more than the disk has left
    std::filesystem::remove(folder.File("hog"));
    for (const auto& row : server_.RowsStarting("Acquire Image")) EXPECT_EQ(row[2], "Failed");

    EXPECT_EQ(server_.RowsStarting("Dose fragmentation stack: " + first).at(0)[3],
              win::FormatText("Dose fragmentation stack: %s holds 3 of 10 frames: No space left on device",
                              first.c_str()));
    const auto refused = server_.RowsStarting("Dose fragmentation stack: " + folder.File("stack_0002.mrc"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0][2], "Failed");
    EXPECT_NE(refused[0][3].find("is not saved: its 0.2 MiB do not fit the "), std::string::npos)
        << refused[0][3];
    // Only the first stack remains, at 50176 bytes; the second name left no empty file.
    EXPECT_EQ(folder.Listing(),
              win::FormatText("stack_0001.mrc %d\n", static_cast<int>(1024 + 3 * frameBytes)));

    const std::string converted = server_.File("converted.mrc");
    ASSERT_EQ(ChildProcess({BuiltProgram("tools/mrcconvert"), first, converted, "0"}).wait(), 0);
    MRC out(converted.c_str(), "rb");
    ASSERT_EQ(out.getNz(), 3);
    std::vector<float> frame(64 * 64);
    ASSERT_GT(out.read2DIm(frame.data(), 2), 0);
    // The third frame held 3 everywhere, and it survives the full disk intact.
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](float v) { return v == 3; }));
}

// The largest stack is a setting: a stack beyond it fails before the camera is asked, and nothing is written.
TEST(KestrinStackBound, AStackBeyondTheLargestIsNotBegun) {
    KestrinFixture::Setup setup;
    // These settings are applied to the record before the fixture's server starts.
    setup.settings = [](ServerSettingsRecord& r) {
        r.largestStackMiB = 1;
        r.imagingMode = 4;
        r.frameExposureMs = 100;
        r.sendStackNotice = 0;
        r.asyncStack = 0;
    };
    KestrinFixture server(setup);
    const std::string prefix = server.File("stack_");
    server.Dialog().Controls.SetText(IDC_STACKPREFIX, prefix);
    CameraIP.Set("127.0.0.1");
    CameraServerClient client;
    client.EmPort = server.EmPort();
    // 1000 ms over 100 ms frames gives 10 frames of 256 * 256 * 4 bytes, which is 2.5 MiB against
    // a limit of 1 MiB.
    client.SetEMRegion(1000, 0, 0, 255, 255, 1, 1);  // ten frames of 256 KiB
    ASSERT_TRUE(client.AcquireEM());
    EXPECT_TRUE(std::all_of(client.EmImage, client.EmImage + 256 * 256, [](float v) { return v == 0; }));
    EXPECT_EQ(server.Board().Count("GetNextFrame"), 0);
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
    const auto refused = server.RowsStarting("Dose fragmentation stack: ");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0][2], "Failed");
    EXPECT_EQ(refused[0][3], "Dose fragmentation stack: " + prefix +
                                 "0001.mrc is not saved: its 2.5 MiB pass the largest stack of 1 MiB");
    EXPECT_FALSE(std::filesystem::exists(prefix + "0001.mrc"));
}

// A symlink at the next stack name, dangling or not, is neither followed nor replaced: the stack takes the
// next free name. Film numbers end at the largest int: the stack there is written and the number stays; the
// next request finds no name of its own and fails, never wrapping to a negative number; a negative film
// number names no stack.
TEST_F(KestrinStacks, StackNamesSkipSymlinksAndEndAtTheLargestFilmNumber) {
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    const std::string target = server_.File("not-a-stack");
    // A dangling symlink: its target does not exist, so a stack that followed it would create the
    // target.
    ASSERT_EQ(symlink(target.c_str(), (prefix_ + "0001.mrc").c_str()), 0);
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_EQ(server_.RowsStarting("Acquire Image").at(0)[2], "Success");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink(prefix_ + "0001.mrc"));
    // Two frames of 16 * 16 floats: 1024 + 2048 = 3072 bytes.
    EXPECT_EQ(std::filesystem::file_size(prefix_ + "0002.mrc"), 1024u + 2 * 16 * 16 * 4);
    EXPECT_EQ(server_.Dialog().Controls.GetText(IDC_FILMNUMBER), "3");

    // At the largest int the stack is written, the number cannot advance and stays put, and a row
    // says so.
    server_.Dialog().Controls.SetText(IDC_FILMNUMBER, "2147483647");
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_EQ(server_.RowsStarting("Acquire Image").at(0)[2], "Success");
    EXPECT_TRUE(std::filesystem::exists(prefix_ + "2147483647.mrc"));
    EXPECT_EQ(server_.Dialog().Controls.GetText(IDC_FILMNUMBER), "2147483647");
    EXPECT_EQ(server_.RowsStarting("Film No. 2147483647 is the largest").size(), 1u);
    // The name for 2147483647 is now taken and no larger number exists, so the request fails
    // without wrapping.
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_EQ(server_.RowsStarting("Acquire Image").at(0)[2], "Failed");
    EXPECT_EQ(server_.RowsStarting("No stack name is free from " + prefix_ + "2147483647.mrc").size(), 1u);
    EXPECT_EQ(server_.Dialog().Controls.GetText(IDC_FILMNUMBER), "2147483647");
    server_.Dialog().Controls.SetText(IDC_FILMNUMBER, "-5");
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_EQ(server_.RowsStarting("Acquire Image").at(0)[2], "Failed");
    EXPECT_EQ(server_.RowsStarting("Film No. -5 is negative: no stack is named from it").size(), 1u);
    // No file in the stack folder has a '-' in its name, so -5 produced no stack.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(prefix_).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find('-'), std::string::npos) << entry.path();
}

TEST_F(KestrinStacks, TheNoticeNamesTheWrittenStack) {
    // Port 0 lets the system pick a free port; the notice is then sent to whatever port the
    // listener was given.
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    auto& controls = server_.Dialog().Controls;
    controls.SetCheck(IDC_SENDSTACKNOTICE, true);
    controls.SetText(IDC_CTFFINDADDRESS, "127.0.0.1");
    controls.SetText(IDC_CTFFINDPORT, std::to_string(listener.port()));
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    ASSERT_TRUE(Acquire(500, 16, 16));
    // The server connects while the request runs; the connection waits in the listen queue until
    // it is accepted here.
    platform::TcpSocket notice = listener.accept();
    CtfFindMessage::Bytes bytes;
    ASSERT_TRUE(
        notice.receiveExactly(bytes.data(), bytes.size(), platform::DeadlineAfter(std::chrono::seconds(10))));
    EXPECT_EQ(CtfFindMessage::Decode(bytes.data()).Path(), prefix_ + "0001.mrc");
}

TEST_F(KestrinStacks, ANoticeNobodyListensToLeavesARowAndTheNextRequestIsServed) {
    auto& controls = server_.Dialog().Controls;
    controls.SetCheck(IDC_SENDSTACKNOTICE, true);
    uint16_t closed;
    {
        // The port is bound and closed again at once, so a connection to it is refused.
        platform::TcpListener gone = platform::TcpListener::listen("127.0.0.1", 0);
        closed = gone.port();
    }
    controls.SetText(IDC_CTFFINDPORT, std::to_string(closed));
    Mode(IDC_DOSEFRAGCOUNTING, false, false);
    // The failed notice leaves a row, but the stack is still saved and the next request gets the
    // next name.
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_TRUE(std::filesystem::exists(prefix_ + "0001.mrc"));
    EXPECT_EQ(server_.RowsStarting("Failed to send the stack name").size(), 1u);
    ASSERT_TRUE(Acquire(500, 16, 16));
    EXPECT_TRUE(std::filesystem::exists(prefix_ + "0002.mrc"));
}

// The camera reports the exposure over at the first of four frames and holds the others back: the client has
// its zeros while the writer still waits for them, and the stack is whole once they come.
TEST_F(KestrinStacks, AsyncAnswersAfterTheExposureWhileTheWriterGoesOn) {
    Mode(IDC_DOSEFRAGCOUNTING, false, true);
    // The board reports the exposure as done after the first frame and holds the other three.
    server_.Board().exposureDoneAt = 1;
    server_.Board().holdAfter = 1;
    ASSERT_TRUE(Acquire(1000, 16, 16));
    EXPECT_TRUE(AllZero(16 * 16));
    // When the client has its zeros, only one frame has been fetched.
    EXPECT_EQ(server_.Board().Count("GetNextFrame"), 1);
    // Releasing the frames lets the writer fetch the other three and finish a stack of 4.
    server_.Board().holdFrames.Set();
    WaitForWriter();
    MRC stack((prefix_ + "0001.mrc").c_str(), "rb");
    EXPECT_EQ(stack.getNz(), 4);
    EXPECT_EQ(server_.Board().Count("GetNextFrame"), 4);
}

}  // namespace
