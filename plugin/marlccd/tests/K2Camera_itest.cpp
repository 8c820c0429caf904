// K2Camera and GatanCamera from a client process against the camera host with the plug-in: what lands
// in the shared image memory is what the host handed over, byte for byte, and the host sees the calls
// in the order the camera needs them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IK2Camera.h"
#include "plugin/interfaces/SharedImageHeader.h"
#include "testsupport/RunningHost.h"
#include "testsupport/WaitUntil.h"

namespace {

using marlccd_test::RunningHost;

// Resolves the ProgID to a CLSID and calls CoCreateInstance only if that worked. The HRESULT of
// whichever step ran last goes to result when one is given. The returned pointer stays null on any
// failure, so callers may check either the pointer or hr.
template <class I>
I* Activate(const char16_t* progId, const IID& iid, HRESULT* result = nullptr) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    I* object = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&object));
    if (result) *result = hr;
    return object;
}

// Compares shared memory from kSharedImageDataOffset on against the host's dump, over the dump's
// length. An empty dump counts as a mismatch, since memcmp over zero bytes would otherwise report
// equality when the host dumped nothing.
bool PayloadEquals(RunningHost& s, const std::vector<std::uint8_t>& dump) {
    return !dump.empty() && std::memcmp(s.memory() + kSharedImageDataOffset, dump.data(), dump.size()) == 0;
}

// A caller's VT_R4 array of width x height.
struct ImageArray {
    // The first bound is the width and the second the height. Filling with 0x5A lets a test see
    // whether GrabView wrote anything: the stalled-view test checks that every byte still holds
    // 0x5A.
    ImageArray(ULONG width, ULONG height) {
        const SAFEARRAYBOUND bounds[] = {{width, 0}, {height, 0}};
        v->vt = VT_ARRAY | VT_R4;
        v->parray = SafeArrayCreate(VT_R4, 2, bounds);
        std::memset(v->parray->pvData, 0x5A, com::arrayDataBytes(v->parray));
    }
    // The byte count must match as well as the content, so a dump of a different size never
    // compares equal.
    bool equals(const std::vector<std::uint8_t>& dump) {
        return dump.size() == com::arrayDataBytes(v->parray) &&
               std::memcmp(v->parray->pvData, dump.data(), dump.size()) == 0;
    }
    com::Variant v;
};

// Each test owns at most one running host, one K2 object and one Gatan object. TearDown releases
// the objects before CoUninitialize.
class MarlCCDHostTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override {
        if (k2) k2->Release();
        if (gatan) gatan->Release();
        CoUninitialize();
    }
    // The default 4u << 20 is 4,194,304 bytes, well above the 524,288 bytes of a 512 x 256 float
    // image.
    void Start(std::vector<std::string> options = {}, std::uint64_t memoryBytes = 4u << 20) {
        rig.reset();  // one host at a time holds the class sockets
        rig = std::make_unique<RunningHost>(std::move(options), memoryBytes);
        ASSERT_EQ(rig->firstLine(), "ready");
        // The K2 object is activated only after the host has reported ready. TearDown releases it.
        k2 = Activate<IK2Camera>(kProgIdK2Camera, IID_IK2Camera);
        ASSERT_NE(k2, nullptr);
    }
    // 1024 x 512 unbinned at binning 2: 512 x 256.
    void SetArea(LONG readMode, LONG hw, LONG sw) {
        // These setters only store values. The host first sees them with the next acquisition: in
        // the single-image test, every logged CM_ call comes after SetArea.
        ASSERT_EQ(k2->SetReadMode(readMode), S_OK);
        ASSERT_EQ(k2->SetHWCorrections(hw), S_OK);
        ASSERT_EQ(k2->SetSWCorrections(sw), S_OK);
        ASSERT_EQ(k2->SetReadRect(0, 1024, 0, 512), S_OK);
        ASSERT_EQ(k2->SetBinning(2, 2), S_OK);
    }

    std::unique_ptr<RunningHost> rig;
    IK2Camera* k2 = nullptr;
    IGatanCamera* gatan = nullptr;
};

TEST_F(MarlCCDHostTest, SingleImageIsTheHostsImageAndTouchesNoHeaderWord) {
    Start();
    SetArea(0, 0, 3);
    // The log position is taken after SetArea, so callsSince returns only the calls made by the
    // acquisition.
    const std::size_t before = rig->logLines().size();
    const auto signals = rig->signals();
    LONG success = -1;
    ASSERT_EQ(k2->AcquireImage(0.5f, &success), S_OK);
    EXPECT_EQ(success, 1);
    const auto dump = rig->newestDump("image");
    // 512 x 256 binned pixels at 4 bytes per float pixel gives 524,288 bytes.
    ASSERT_EQ(dump.size(), 512u * 256 * 4);
    EXPECT_TRUE(PayloadEquals(*rig, dump));
    // Nothing after the payload is written, so the copy is exactly the dump's length.
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset + dump.size()));
    // Word 0 still holds the value it had before the call, as the test's name requires.
    EXPECT_EQ(rig->word(0), 0xDEADBEEFu);
    EXPECT_EQ(rig->signals(), signals + 1);
    // The read rect was set as left 0, right 1024, top 0, bottom 512. It reaches the host as top,
    // left, bottom, right: 0, 0, 512, 1024. The first three arguments are processing 3, exposure
    // 0.5 and binning 2, 2. The second camera and parameters sequence that follows the acquisition
    // puts read mode, hardware corrections and processing back.
    const std::vector<std::string> expected = {
        "CM_GetCurrentCamera()",
        "CM_CreateAcquisitionParameters(camera, 3, 0.5, 2, 2, 0, 0, 512, 1024)",
        "CM_SetHardwareCorrections(parameters, 0)",
        "CM_SetReadMode(parameters, 0)",
        "CM_AcquireImage(camera, parameters)",
        "CM_GetCurrentCamera()",
        "CM_CreateAcquisitionParameters(camera)",
        "CM_SetReadMode(parameters, 0)",
        "CM_SetHardwareCorrections(parameters, 0)",
        "CM_SetProcessing(parameters, 3)",
    };
    EXPECT_EQ(rig->callsSince(before, "CM_"), expected);
}

// The cases are binX 0, binY -1, left equal to right, top 512 below bottom 100, and a negative
// left. All four acquisitions still return S_OK but must report failure through their flags, and
// the host log must not grow.
TEST_F(MarlCCDHostTest, SettingsThatAreNoReadAreaFailWithoutAskingTheHost) {
    Start();
    struct Case {
        LONG left, right, top, bottom, binX, binY;
    };
    for (const Case c :
         {Case{0, 1024, 0, 512, 0, 2}, Case{0, 1024, 0, 512, 2, -1}, Case{512, 512, 0, 512, 1, 1},
          Case{0, 1024, 512, 100, 1, 1}, Case{-4, 1024, 0, 512, 1, 1}}) {
        ASSERT_EQ(k2->SetReadRect(c.left, c.right, c.top, c.bottom), S_OK);
        ASSERT_EQ(k2->SetBinning(c.binX, c.binY), S_OK);
        const std::size_t before = rig->logLines().size();
        LONG image = -1, stack = -1, view = -1, gain = -1;
        EXPECT_EQ(k2->AcquireImage(0.1f, &image), S_OK);
        EXPECT_EQ(k2->AcquireStack(1.0f, 0.25f, &stack), S_OK);
        EXPECT_EQ(k2->StartView(0.1f, &view), S_OK);
        EXPECT_EQ(k2->GetGainReference(&gain), S_OK);
        // Each flag starts at -1 and must end in a zero total. The streamed values name the
        // failing case.
        EXPECT_EQ(image + stack + view + gain, 0) << c.left << " " << c.binX;
        EXPECT_EQ(rig->logLines().size(), before);
    }
    // Whatever the refused calls wrote stays within the first 8 bytes of the shared memory.
    EXPECT_TRUE(rig->untouchedFrom(8));
}

// bytesPerPixel is the size of one frame pixel in shared memory. Read mode 3 with software
// processing 1 gives 1 byte. Mode 3 with processing 3, and mode 2 with processing 1, give 4 bytes.
struct StackCase {
    LONG readMode, sw;
    std::size_t bytesPerPixel;
};

class MarlCCDStackTest : public MarlCCDHostTest, public ::testing::WithParamInterface<StackCase> {};

// A 1.0 s stack of 0.25 s frames has four frames. For frame k, word 0 is 1 for a valid frame and
// word 4 is 1 only on the last one. Elapsed runs 0.25, 0.5, 0.75, 1.0. A fifth call after the end
// writes neither output, asks nothing of the host and leaves word 0 as refilled.
TEST_P(MarlCCDStackTest, EveryFrameIsTheHostsFrameWithItsHeaderAndTheStackEndsAfterTheLast) {
    Start();
    SetArea(GetParam().readMode, 768, GetParam().sw);
    LONG success = -1;
    ASSERT_EQ(k2->AcquireStack(1.0f, 0.25f, &success), S_OK);
    ASSERT_EQ(success, 1);
    // For example, 512 x 256 x 1 gives 131,072 bytes for the 1-byte case.
    const std::uint64_t frameBytes = 512u * 256 * GetParam().bytesPerPixel;
    for (int k = 0; k < 4; ++k) {
        // The memory is refilled before each frame so that the untouched checks see only this
        // frame's writes.
        rig->refill();
        const auto signals = rig->signals();
        LONG done = -1;
        FLOAT elapsed = -1;
        ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
        const auto dump = rig->newestDump("frame");
        ASSERT_EQ(dump.size(), frameBytes);
        EXPECT_TRUE(PayloadEquals(*rig, dump)) << "frame " << k;
        EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset + frameBytes));
        EXPECT_EQ(rig->word(0), 1u);
        EXPECT_EQ(rig->word(4), k == 3 ? 1u : 0u);
        EXPECT_FLOAT_EQ(rig->elapsedWord(), 0.25f * (k + 1));
        EXPECT_EQ(done, k == 3 ? 1 : 0);
        EXPECT_FLOAT_EQ(elapsed, 0.25f * (k + 1));
        EXPECT_EQ(rig->signals(), signals + 1);
    }
    EXPECT_EQ(rig->dumpCount("frame"), 4u);
    // This refill lets the final check show that the call past the end wrote no header word.
    rig->refill();
    const std::size_t before = rig->logLines().size();
    LONG done = -7;
    FLOAT elapsed = -7;
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(done, -7);
    EXPECT_EQ(elapsed, -7);
    EXPECT_EQ(rig->word(0), 0xDEADBEEFu);
    EXPECT_EQ(rig->logLines().size(), before);
}

INSTANTIATE_TEST_SUITE_P(ReadModes, MarlCCDStackTest,
                         ::testing::Values(StackCase{3, 1, 1}, StackCase{3, 3, 4}, StackCase{2, 1, 4}));

// Neither 0.9 nor 0.3 is exact as a float, so their quotient may fall just beside 3. The count
// must still come out at three frames, with done set on the third.
TEST_F(MarlCCDHostTest, StackFrameCountToleratesDecimalExposures) {
    Start();
    SetArea(2, 768, 3);
    LONG success = -1;
    ASSERT_EQ(k2->AcquireStack(0.9f, 0.3f, &success), S_OK);
    ASSERT_EQ(success, 1);
    LONG done = 0;
    FLOAT elapsed = 0;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(rig->dumpCount("frame"), 3u);
}

TEST_F(MarlCCDHostTest, AnErrorMidStackMarksTheFrameInvalidAndEndsTheStack) {
    // With this fault the first frame is valid and the second fails.
    Start({"--fault", "frame-error=1"});
    SetArea(2, 768, 3);
    LONG success = -1, done = 0;
    FLOAT elapsed = 0;
    ASSERT_EQ(k2->AcquireStack(1.0f, 0.25f, &success), S_OK);
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(rig->word(0), 1u);
    const auto signals = rig->signals();
    const std::size_t before = rig->logLines().size();
    // The failing frame clears word 0, sets done, signals once and restores the camera. The call
    // after it goes to the host no more.
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(rig->word(0), 0u);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(rig->signals(), signals + 1);
    EXPECT_EQ(rig->callsSince(before, "CM_SetProcessing").size(), 1u);  // the camera was restored
    const std::size_t after = rig->logLines().size();
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(rig->logLines().size(), after);
}

TEST_F(MarlCCDHostTest, GainReferenceIsTheHostsAndAMissingOneIsMarkedInvalid) {
    Start();
    SetArea(0, 0, 3);
    LONG success = -1;
    ASSERT_EQ(k2->GetGainReference(&success), S_OK);
    EXPECT_EQ(success, 1);
    const auto dump = rig->newestDump("gain");
    // The gain reference arrives at the binned size as 4-byte floats, 524,288 bytes, and word 0
    // marks it valid.
    ASSERT_EQ(dump.size(), 512u * 256 * 4);
    EXPECT_TRUE(PayloadEquals(*rig, dump));
    EXPECT_EQ(rig->word(0), 1u);
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset + dump.size()));
}

TEST_F(MarlCCDHostTest, NoGainReferenceLeavesTheDataAndSaysInvalid) {
    Start({"--fault", "no-gain-ref"});
    SetArea(0, 0, 3);
    const auto signals = rig->signals();
    LONG success = -1;
    ASSERT_EQ(k2->GetGainReference(&success), S_OK);
    EXPECT_EQ(rig->word(0), 0u);
    // No refill is needed here: the host's memory is fresh, so the data area must still be
    // unwritten.
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset));
    EXPECT_EQ(rig->signals(), signals + 1);
}

// The host holds three points as pairs of 8-byte longs, which gives 48 bytes. Shared memory
// receives the same six values as 4-byte ints, 24 bytes, and nothing after them.
TEST_F(MarlCCDHostTest, DefectListIsTheHostsLongPointsAsInt32Pairs) {
    Start({"--fault", "defects=3"});
    LONG count = -1;
    ASSERT_EQ(k2->GetDefectLocations(&count), S_OK);
    ASSERT_EQ(count, 3);
    const auto dump = rig->newestDump("defects");
    ASSERT_EQ(dump.size(), 3u * 16);
    for (int i = 0; i < 6; ++i) {
        std::int64_t expected = 0;
        std::int32_t got = 0;
        std::memcpy(&expected, dump.data() + 8 * i, 8);
        // The i-th int32 in shared memory must equal the i-th int64 in the dump.
        std::memcpy(&got, rig->memory() + kSharedImageDataOffset + 4 * i, 4);
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(rig->word(0), 1u);
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset + 24));
}

TEST_F(MarlCCDHostTest, MissingOrTooSmallMemoryIsAFailure) {
    // The sizes are no memory at all, and 2,024 bytes, far below the 524,288 a binned image needs.
    // Each pass starts a new host.
    for (const std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{1024 + 1000}}) {
        Start({}, bytes);
        SetArea(0, 0, 3);
        LONG image = -1, gain = -1, stack = -1;
        ASSERT_EQ(k2->AcquireImage(0.1f, &image), S_OK);
        ASSERT_EQ(k2->GetGainReference(&gain), S_OK);
        ASSERT_EQ(k2->AcquireStack(1.0f, 0.25f, &stack), S_OK);
        EXPECT_EQ(image, 0) << bytes;
        EXPECT_EQ(gain, 0) << bytes;
        EXPECT_EQ(stack, 0) << bytes;
        // A stack that did not start asks nothing of the host and writes no output.
        const std::size_t before = rig->logLines().size();
        LONG done = -7;
        FLOAT elapsed = -7;
        ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
        EXPECT_EQ(done, -7);
        EXPECT_EQ(elapsed, -7);
        EXPECT_EQ(rig->logLines().size(), before);
        // The untouched check applies only when there is memory to read.
        if (bytes > 0) {
            EXPECT_TRUE(rig->untouchedFrom(8));
        }
        // The object is released and nulled so the next Start can activate a fresh one and
        // TearDown does not release this one twice.
        k2->Release();
        k2 = nullptr;
    }
}

TEST_F(MarlCCDHostTest, HostImagesOfAnotherSizeAreNeverCopied) {
    // With this fault, the host returns images whose size differs from the requested area.
    Start({"--fault", "short-images"});
    SetArea(2, 768, 3);
    LONG image = -1, gain = -1, stack = -1, done = -1;
    FLOAT elapsed = -1;
    ASSERT_EQ(k2->AcquireImage(0.1f, &image), S_OK);
    EXPECT_EQ(image, 0);
    EXPECT_TRUE(rig->untouchedFrom(8));
    // A refused single image leaves word 0 as it was, while a refused gain reference sets word 0
    // to 0.
    EXPECT_EQ(rig->word(0), 0xDEADBEEFu);
    ASSERT_EQ(k2->GetGainReference(&gain), S_OK);
    EXPECT_EQ(gain, 0);
    EXPECT_EQ(rig->word(0), 0u);
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset));
    // The refill means the stack's checks see only the stack's writes.
    rig->refill();
    ASSERT_EQ(k2->AcquireStack(1.0f, 0.25f, &stack), S_OK);
    ASSERT_EQ(stack, 1);
    const auto signals = rig->signals();
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(rig->word(0), 0u);
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset));
    EXPECT_EQ(rig->signals(), signals + 1);
    const std::size_t before = rig->logLines().size();
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);  // the stack ended with the bad frame
    EXPECT_EQ(rig->logLines().size(), before);
}

TEST_F(MarlCCDHostTest, ViewFramesAreTheHostsAndASecondStartEndsTheFirst) {
    Start();
    // Software processing 1 is used for the view.
    SetArea(0, 0, 1);
    ImageArray frame(512, 256), wrong(256, 256);
    // Grabbing before any StartView fails.
    EXPECT_EQ(k2->GrabView(frame.v.get()), E_FAIL);
    LONG success = -1;
    ASSERT_EQ(k2->StartView(0.05f, &success), S_OK);
    ASSERT_EQ(success, 1);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(k2->GrabView(frame.v.get()), S_OK);
        EXPECT_TRUE(frame.equals(rig->newestDump("view")));
    }
    // A 256 x 256 array does not match the 512 x 256 view, so the call is refused as an invalid
    // argument.
    EXPECT_EQ(k2->GrabView(wrong.v.get()), E_INVALIDARG);
    const std::size_t before = rig->logLines().size();
    ASSERT_EQ(k2->StartView(0.05f, &success), S_OK);
    ASSERT_EQ(success, 1);
    // A second StartView first finishes the running acquisition and then stops the viewer, before
    // anything else.
    const auto calls = rig->callsSince(before);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "IMGSRC_FinishAcquisition(imagesource)");
    EXPECT_EQ(calls[1], "CM_StopCurrentCameraViewer(false)");
    ASSERT_EQ(k2->StopView(), S_OK);
    EXPECT_EQ(k2->GrabView(frame.v.get()), E_FAIL);
}

TEST_F(MarlCCDHostTest, ReadoutIsTheScriptsExitValuesTruncated) {
    // The host's scripts return 1023.9 and 2047.2. Both are truncated toward zero, giving 1023 and
    // 2047.
    Start({"--readout", "1023.9x2047.2"});
    LONG x = -1, y = -1;
    ASSERT_EQ(k2->GetReadout(&x, &y), S_OK);
    EXPECT_EQ(x, 1023);
    EXPECT_EQ(y, 2047);
    // One script runs per axis, x first. In the expected text, \\n is a backslash and n as they
    // appear in the log.
    const auto scripts = rig->callsSince(0, "ExecuteScriptString");
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0],
              "ExecuteScriptString(\"number size_x, size_y;\\ncm_getcurrentcamera().cm_ccd_getsize(size_x, "
              "size_y);\\nexit(size_x)\")");
}

TEST_F(MarlCCDHostTest, AcquisitionErrorIsReportedThroughTheFlagAndABox) {
    Start({"--fault", "acquire-error"});
    SetArea(0, 0, 3);
    LONG success = -1;
    ASSERT_EQ(k2->AcquireImage(0.1f, &success), S_OK);
    EXPECT_EQ(success, 0);
    // The failure reaches the host's output as a message box line, in addition to the zero flag.
    EXPECT_EQ(rig->host().readLine(), "MessageBox: Camera acquisition failed.");
    EXPECT_TRUE(rig->untouchedFrom(8));
}

TEST_F(MarlCCDHostTest, ClientsKilledMidStackLeaveTheHostServingTheNext) {
    Start();
    SetArea(2, 768, 3);
    // The child starts its own stack, takes one frame and then sends itself SIGKILL. On any
    // earlier failure it calls _exit(1), which skips the parent's exit handlers and gives a status
    // the parent can tell apart.
    const pid_t child = fork();
    if (child == 0) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IK2Camera* other = Activate<IK2Camera>(kProgIdK2Camera, IID_IK2Camera);
        LONG success = 0, done = 0;
        FLOAT elapsed = 0;
        if (!other || other->SetReadRect(0, 1024, 0, 512) != S_OK || other->SetBinning(2, 2) != S_OK ||
            other->SetSWCorrections(3) != S_OK || other->AcquireStack(1.0f, 0.25f, &success) != S_OK ||
            other->GetNextFrame(&done, &elapsed) != S_OK) {
            _exit(1);
        }
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Killed by its own SIGKILL after the stack began; any other end means the stack never began.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    // The host ends the dead client's stack when it notices the connection closed: the camera is restored.
    EXPECT_TRUE(WaitUntil([&] { return !rig->callsSince(0, "CM_SetProcessing").empty(); }));
    // The host restores the camera exactly once for the dead client.
    ASSERT_EQ(rig->callsSince(0, "CM_SetProcessing").size(), 1u);
    LONG success = -1;
    // The parent's own object, activated before the fork, is still served afterwards.
    ASSERT_EQ(k2->AcquireImage(0.1f, &success), S_OK);
    EXPECT_EQ(success, 1);
    EXPECT_TRUE(PayloadEquals(*rig, rig->newestDump("image")));
}

// The ways the camera host ends: killed, or shut down by its own quit while a client still holds an object.
struct HostEnding {
    const char* name;
    void (*end)(RunningHost&);
};

class MarlCCDHostEndingTest : public MarlCCDHostTest, public ::testing::WithParamInterface<HostEnding> {};

// After the host ends, the held proxy answers RPC_E_DISCONNECTED and activation finds no
// registered class. TearDown then releases the disconnected proxy.
TEST_P(MarlCCDHostEndingTest, ObjectsHeldAfterTheHostEndsAnswerDisconnectedAndNoNewOnesAreMade) {
    Start();
    GetParam().end(*rig);
    EXPECT_EQ(k2->SetBinning(1, 1), RPC_E_DISCONNECTED);
    HRESULT hr = S_OK;
    EXPECT_EQ(Activate<IK2Camera>(kProgIdK2Camera, IID_IK2Camera, &hr), nullptr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
}

INSTANTIATE_TEST_SUITE_P(Endings, MarlCCDHostEndingTest,
                         ::testing::Values(HostEnding{"Killed", [](RunningHost& rig) { rig.host().kill(); }},
                                           HostEnding{"ShutDown",
                                                      [](RunningHost& rig) {
                                                          // Waiting for "closed" ensures the host has finished
                                                          // shutting down before the test makes any calls.
                                                          rig.host().send("quit");
                                                          EXPECT_EQ(rig.host().readLine(), "closed");
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarlCCDHostTest, AfterTheLastReleaseTheHostServesNewObjects) {
    Start();
    // k2 is reassigned straight away, so TearDown releases the new object, not the one already
    // released.
    k2->Release();
    k2 = Activate<IK2Camera>(kProgIdK2Camera, IID_IK2Camera);
    ASSERT_NE(k2, nullptr);
    SetArea(0, 0, 3);
    LONG success = -1;
    ASSERT_EQ(k2->AcquireImage(0.1f, &success), S_OK);
    EXPECT_EQ(success, 1);
}

TEST_F(MarlCCDHostTest, StackSettingsReachTheCameraInTheirOrder) {
    Start();
    SetArea(3, 768, 1);
    const std::size_t before = rig->logLines().size();
    LONG success = -1;
    ASSERT_EQ(k2->AcquireStack(1.0f, 0.25f, &success), S_OK);
    ASSERT_EQ(success, 1);
    // The parameters carry processing 1 and the full 1 s exposure. Hardware corrections come
    // before the read mode, then the stack flag, the 0.25 s frame exposure, asynchronous readout
    // and an empty alignment filter. GetNumFrames follows the stack's start.
    const std::vector<std::string> expected = {
        "CM_GetCurrentCamera()",
        "CM_CreateAcquisitionParameters(camera, 1, 1, 2, 2, 0, 0, 512, 1024)",
        "CM_SetHardwareCorrections(parameters, 768)",
        "CM_SetReadMode(parameters, 3)",
        "CM_SetDoAcquireStack(parameters, true)",
        "CM_SetFrameExposure(parameters, 0.25)",
        "CM_SetDoAsyncReadout(parameters, 1)",
        "CM_SetAlignmentFilter(parameters, \"\")",
        "CM_AcquireImageStack(camera, parameters)",
        "CM_GetNumFrames(acquisition)",
    };
    EXPECT_EQ(rig->callsSince(before, "CM_"), expected);
}

TEST_F(MarlCCDHostTest, AShortStackEndsWithAnInvalidFrame) {
    // The host's stack holds two frames, although 1.0 / 0.25 asks for four.
    Start({"--fault", "stack-short=2"});
    SetArea(2, 768, 3);
    LONG success = -1, done = -1;
    FLOAT elapsed = -1;
    ASSERT_EQ(k2->AcquireStack(1.0f, 0.25f, &success), S_OK);
    ASSERT_EQ(success, 1);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
        EXPECT_EQ(rig->word(0), 1u);
    }
    rig->refill();
    const auto signals = rig->signals();
    ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
    EXPECT_EQ(rig->word(0), 0u);
    EXPECT_EQ(done, 1);
    // Elapsed stays at the two delivered frames, 2 x 0.25 = 0.5.
    EXPECT_FLOAT_EQ(elapsed, 0.5f);
    EXPECT_TRUE(rig->untouchedFrom(kSharedImageDataOffset));
    EXPECT_EQ(rig->signals(), signals + 1);
    EXPECT_EQ(rig->dumpCount("frame"), 2u);
}

// Waits out the bound on a view that never delivers (5 s), the shortest the camera allows.
TEST_F(MarlCCDHostTest, AStalledViewGivesAFailureAfterItsBoundAndLeavesTheArray) {
    Start({"--fault", "view-stall"});
    SetArea(0, 0, 1);
    LONG success = -1;
    ASSERT_EQ(k2->StartView(0.01f, &success), S_OK);
    ASSERT_EQ(success, 1);
    ImageArray frame(512, 256);
    EXPECT_EQ(k2->GrabView(frame.v.get()), E_FAIL);
    const auto* bytes = static_cast<const std::uint8_t*>(frame.v->parray->pvData);
    // Every one of the 512 x 256 x 4 bytes must still hold the fill.
    EXPECT_TRUE(std::all_of(bytes, bytes + 512 * 256 * 4, [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(rig->dumpCount("view"), 0u);
}

TEST_F(MarlCCDHostTest, EmStacksAndTvViewsRunSideBySide) {
    Start();
    SetArea(2, 768, 3);
    IGatanCamera* tv = Activate<IGatanCamera>(kProgIdGatanCamera, IID_IGatanCamera);
    ASSERT_NE(tv, nullptr);
    // Each pair holds a pointer to an IGatanCamera setter and its value, and (tv->*put)(value)
    // calls it.
    for (auto [put, value] : {std::pair{&IGatanCamera::put_ImageRight, 256},
                              {&IGatanCamera::put_ImageBottom, 256},
                              {&IGatanCamera::put_BinningX, 4},
                              {&IGatanCamera::put_BinningY, 4}}) {
        ASSERT_EQ((tv->*put)(value), S_OK);
    }
    ASSERT_EQ(tv->put_Exposure(0.01f), S_OK);
    // frames is atomic because the view thread adds to it while the main thread later reads it. If
    // StartView fails, the count stays 0 and the last check fails.
    std::atomic<int> frames{0};
    std::thread view([&] {
        ImageArray frame(256, 256);
        if (tv->StartView(1) != S_OK) return;
        for (int i = 0; i < 20; ++i) frames += tv->GrabViewImage(frame.v.get()) == S_OK ? 1 : 0;
        tv->StopView();
    });
    LONG success = -1, done = 0;
    FLOAT elapsed = 0;
    // 2.0 / 0.25 gives eight frames, each counted as delivered when word 0 is 1.
    ASSERT_EQ(k2->AcquireStack(2.0f, 0.25f, &success), S_OK);
    ASSERT_EQ(success, 1);
    int delivered = 0;
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
        delivered += rig->word(0) == 1u ? 1 : 0;
    }
    // The view thread is joined before tv is released, so that thread no longer uses tv
    // afterwards.
    view.join();
    tv->Release();
    EXPECT_EQ(delivered, 8);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(frames.load(), 20);
}

TEST_F(MarlCCDHostTest, ScenesFollowTheMicroscopeOfATemServer) {
    ChildProcess tem(
        {BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0", "--state-port", "0"},
        ChildOptions::Server());
    std::string statePort;
    for (int i = 0; i < 3; ++i) {
        const std::string line = tem.readLine().value_or("");
        // rfind at position 0 tests for the prefix, and substr(11) drops the 11 characters of
        // "state port ".
        if (line.rfind("state port ", 0) == 0) statePort = line.substr(11);
    }
    ASSERT_FALSE(statePort.empty());
    Start({"--pattern", "scene", "--tem", "127.0.0.1:" + statePort});
    SetArea(0, 0, 3);
    LONG success = -1;
    ASSERT_EQ(k2->AcquireImage(0.5f, &success), S_OK);
    ASSERT_EQ(success, 1);
    const auto image = rig->newestDump("image");
    EXPECT_TRUE(PayloadEquals(*rig, image));
    std::vector<float> values(512 * 256);
    std::memcpy(values.data(), image.data(), image.size());
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0f);  // the microscope's beam was seen
}

TEST_F(MarlCCDHostTest, AGainNormalisedSceneTimesTheGainReferenceIsTheDarkSubtractedScene) {
    Start({"--pattern", "scene"});
    // Reads the binned image as 512 x 256 floats straight from shared memory after the latest
    // call.
    const auto floats = [this] {
        std::vector<float> values(512 * 256);
        std::memcpy(values.data(), rig->memory() + kSharedImageDataOffset, values.size() * 4);
        return values;
    };
    LONG success = -1;
    // Processing 2 gives the dark-subtracted image and processing 3 the gain-normalised one.
    SetArea(0, 0, 2);
    ASSERT_EQ(k2->AcquireImage(0.5f, &success), S_OK);
    ASSERT_EQ(success, 1);
    const auto darkSubtracted = floats();
    SetArea(0, 0, 3);
    ASSERT_EQ(k2->AcquireImage(0.5f, &success), S_OK);
    ASSERT_EQ(success, 1);
    const auto normalised = floats();
    ASSERT_EQ(k2->GetGainReference(&success), S_OK);
    ASSERT_EQ(success, 1);
    const auto gain = floats();
    int differing = 0;
    double sum = 0;
    for (std::size_t i = 0; i < gain.size(); ++i) {
        sum += darkSubtracted[i];
        // The tolerance grows with the value: for a pixel of 100 it is 1e-3 x 101 = 0.101.
        if (std::abs(normalised[i] * gain[i] - darkSubtracted[i]) > 1e-3f * (1.0f + darkSubtracted[i]))
            ++differing;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(sum, 0.0);                    // the beam reaches the camera
    EXPECT_NE(normalised, darkSubtracted);  // the gain varies
}

TEST_F(MarlCCDHostTest, RenderedScenesArriveAsTheHostRenderedThem) {
    Start({"--pattern", "scene"});
    SetArea(0, 0, 3);
    LONG success = -1;
    ASSERT_EQ(k2->AcquireImage(0.5f, &success), S_OK);
    ASSERT_EQ(success, 1);
    const auto image = rig->newestDump("image");
    ASSERT_EQ(image.size(), 512u * 256 * 4);
    EXPECT_TRUE(PayloadEquals(*rig, image));
    std::vector<float> values(512 * 256);
    std::memcpy(values.data(), image.data(), image.size());
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    EXPECT_GE(*low, 0.0f);
    EXPECT_GT(*high, *low);  // a scene, not a flat field
    SetArea(2, 768, 3);
    // A 0.5 s stack of 0.25 s frames gives the two frames compared below.
    ASSERT_EQ(k2->AcquireStack(0.5f, 0.25f, &success), S_OK);
    ASSERT_EQ(success, 1);
    LONG done = 0;
    FLOAT elapsed = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(k2->GetNextFrame(&done, &elapsed), S_OK);
        frames.push_back(rig->newestDump("frame"));
        EXPECT_TRUE(PayloadEquals(*rig, frames.back()));
    }
    EXPECT_NE(frames[0], frames[1]);  // each frame has noise of its own
    SetArea(0, 0, 1);
    ASSERT_EQ(k2->StartView(0.2f, &success), S_OK);
    ASSERT_EQ(success, 1);
    ImageArray view(512, 256);
    ASSERT_EQ(k2->GrabView(view.v.get()), S_OK);
    EXPECT_TRUE(view.equals(rig->newestDump("view")));
}

// serves says whether activation must succeed under that host.
struct VersionCase {
    std::vector<std::string> options;
    std::string firstLine;
    bool serves;
};

// COM is initialised here because this test has no fixture. The version must be compared part by
// part: 3.9.5 is older than 3.10.0, though "3.9" sorts after "3.10" as text.
TEST(MarlCCDVersionTest, OnlyHostsOf3100OrLaterGetAServer) {
    const VersionCase cases[] = {
        {{"--version", "3.9.5"}, "Error: This plugin requires DM 3.10.0 or later.", false},
        {{"--version", "3.10.0"}, "ready", true},
        {{"--fault", "no-version"}, "Error: This plugin requires DM 3.10.0 or later.", false},
    };
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const auto& c : cases) {
        // The host is destroyed at the end of each pass, so the next one can register the class.
        RunningHost rig(c.options);
        EXPECT_EQ(rig.firstLine(), c.firstLine);
        HRESULT hr = S_OK;
        IK2Camera* k2 = Activate<IK2Camera>(kProgIdK2Camera, IID_IK2Camera, &hr);
        EXPECT_EQ(k2 != nullptr, c.serves) << c.firstLine;
        if (!c.serves) {
            EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
        }
        if (k2) k2->Release();
    }
    CoUninitialize();
}

}  // namespace
