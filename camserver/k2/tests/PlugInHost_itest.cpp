// KestrinGatanK2 with the camera plug-in's classes, through COM, against the camera host running the plug-in
// over its virtual K2: what the client receives and what the stacks hold is what the host made, byte for
// byte; host faults fail the request without harm, and a host that dies or starts late is found again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "camserver/k2/DisplayConversion.h"
#include "camserver/k2/K2Settings.h"
#include "camserver/k2/KestrinIds.h"
#include "mrc/mrc.h"
#include "platform/win/FormatText.h"
#include "platform/win/SettingsRecord.h"
#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "support/KestrinFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateIpcNamespace.h"
#include "testsupport/RunningHost.h"
#include "testsupport/StoppedProcess.h"
#include "testsupport/WaitUntil.h"

namespace {

using marlccd_test::RunningHost;

// How long the clients and the tests wait for the server and the host, whose images of up to 64 MiB take
// longer on a loaded machine than a camera's reply limits allow; the tests are about which image comes, not
// how soon, so this only bounds a test that has failed.
constexpr std::chrono::minutes kPatientReply{4};

std::vector<uint8_t> BytesOf(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + count};
}

std::vector<uint8_t> FileBytes(const std::string& path, uint64_t from, uint64_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (static_cast<uint64_t>(in.gcount()) != count) bytes.clear();
    return bytes;
}

bool HasCall(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

KestrinFixture::Setup PlugInSetup() {
    KestrinFixture::Setup setup;
    setup.plugIn = true;
    return setup;
}

class KestrinPlugIn : public testing::Test {
protected:
    void SetUp() override {
        StartHost({});
        CameraIP.Set("127.0.0.1");
        client_.TvReceiveTimeout = client_.EmFirstChunkMargin = client_.EmChunkTimeout = kPatientReply;
        client_.EmPort = server_.EmPort();
        client_.TvPort = server_.TvPort();
        prefix_ = server_.File("stack_");
        Controls().SetText(IDC_STACKPREFIX, prefix_);
        Controls().SetCheck(IDC_SENDSTACKNOTICE, false);
    }
    // One host at a time holds the classes; the server keeps no shared memory of the test's.
    void StartHost(std::vector<std::string> options) {
        host_.reset();
        host_ = std::make_unique<RunningHost>(std::move(options), 0);
        ASSERT_EQ(host_->firstLine(), "ready");
    }
    ui::DialogControls& Controls() { return server_.Dialog().Controls; }
    void StackMode(int radio, bool eightBit, bool async, const char* frameMs) {
        Controls().SetCheck(radio, true);
        Controls().SetCheck(IDC_EIGHTBIT, eightBit);
        Controls().SetCheck(IDC_ASYNC, async);
        Controls().SetText(IDC_FRAMEEXPOSURE, frameMs);
    }
    // An EM image of w x h binned pixels at binning 2; its bytes, nothing when the reply did not come.
    std::vector<uint8_t> Em(int32_t exposureMs, int32_t w, int32_t h) {
        client_.SetEMRegion(exposureMs, 0, 0, 2 * w - 1, 2 * h - 1, 2, 2);
        if (!client_.AcquireEM()) return {};
        return BytesOf(client_.EmImage, static_cast<size_t>(w) * h * 4);
    }
    std::string LastStatus() { return server_.RowsStarting("Acquire Image").at(0)[2]; }
    // Waits for the stack writer.
    void WaitForWriter() { server_.Dialog().OnClose(); }

    std::unique_ptr<RunningHost> host_;
    KestrinFixture server_{PlugInSetup()};
    CameraServerClient client_;
    std::string prefix_;
};

TEST_F(KestrinPlugIn, EachSingleImagingModeSendsItsSettingsAndDeliversTheHostsImage) {
    struct Case {
        int radio;
        const char* readMode;
        const char* hw;
    };
    for (const Case c :
         {Case{IDC_LINEAR, "0", "0"}, Case{IDC_COUNTING, "2", "768"}, Case{IDC_CENTROID, "3", "768"}}) {
        Controls().SetCheck(c.radio, true);
        const size_t from = host_->logLines().size();
        const auto image = Em(100, 320, 200);
        ASSERT_EQ(image.size(), 320u * 200 * 4);
        EXPECT_EQ(image, host_->newestDump("image")) << c.readMode;
        EXPECT_EQ(LastStatus(), "Success");
        const auto calls = host_->callsSince(from, "CM_");
        EXPECT_TRUE(HasCall(calls, std::string("CM_SetReadMode(parameters, ") + c.readMode + ")"))
            << c.readMode;
        EXPECT_TRUE(HasCall(calls, std::string("CM_SetHardwareCorrections(parameters, ") + c.hw + ")"));
        EXPECT_TRUE(HasCall(calls, "CM_SetProcessing(parameters, 3)"));
    }
    EXPECT_EQ(host_->dumpCount("image"), 3u);
}

// The second, synchronous stack waits for the writer of the first, asynchronous one to give the camera back.
TEST_F(KestrinPlugIn, FloatStacksHoldTheHostsFramesInOrderInTheirReadMode) {
    struct Case {
        int radio;
        bool async;
        const char* readMode;
    };
    const Case cases[] = {{IDC_DOSEFRAGCOUNTING, true, "2"}, {IDC_DOSEFRAGCENTROID, false, "3"}};
    std::vector<size_t> logFrom;
    for (const Case& c : cases) {
        StackMode(c.radio, false, c.async, "250");
        logFrom.push_back(host_->logLines().size());
        ASSERT_EQ(Em(1000, 96, 64), std::vector<uint8_t>(96 * 64 * 4, 0));
        EXPECT_EQ(LastStatus(), "Success");
    }
    const auto frames = host_->dumps("frame");
    ASSERT_EQ(frames.size(), 8u);
    const uint64_t frameBytes = 96 * 64 * 4;
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(HasCall(host_->callsSince(logFrom[k], "CM_SetReadMode"),
                            std::string("CM_SetReadMode(parameters, ") + cases[k].readMode + ")"));
        const std::string path = prefix_ + win::FormatText("%04d.mrc", static_cast<int>(k + 1));
        MRC stack(path.c_str(), "rb");
        ASSERT_TRUE(stack.hasFile());
        EXPECT_EQ(stack.getNz(), 4);
        EXPECT_EQ(stack.getMode(), 2);
        stack.close();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(FileBytes(path, 1024 + i * frameBytes, frameBytes), frames[4 * k + i]) << k << " " << i;
        EXPECT_EQ(std::filesystem::file_size(path), 1024 + 4 * frameBytes);
    }
}

TEST_F(KestrinPlugIn, EightBitStackCarriesTheHostsGainMapAndTheToolsApplyIt) {
    StackMode(IDC_DOSEFRAGCENTROID, true, false, "300");
    ASSERT_EQ(Em(900, 64, 48).size(), 64u * 48 * 4);  // 0.9 s / 0.3 s: 3 frames
    EXPECT_EQ(LastStatus(), "Success");
    const std::string path = prefix_ + "0001.mrc";
    const uint64_t nsymbt = 64 * 48 * 4;
    const auto gain = host_->newestDump("gain");
    ASSERT_EQ(gain.size(), nsymbt);
    EXPECT_EQ(FileBytes(path, 1024, nsymbt), gain);
    const auto frames = host_->dumps("frame");
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(FileBytes(path, 1024 + nsymbt + i * 64 * 48, 64 * 48), frames[i]) << i;

    const std::string converted = server_.File("converted.mrc");
    const std::string extracted = server_.File("gain.mrc");
    const std::string tools = std::string(T4_BINARY_DIR) + "/tools/";
    ASSERT_EQ(ChildProcess({tools + "mrcconvert", path, converted}).wait(), 0);
    ASSERT_EQ(ChildProcess({tools + "gainextract", path, extracted}).wait(), 0);
    std::vector<float> map(64 * 48), frame(64 * 48);
    MRC gainFile(extracted.c_str(), "rb");
    ASSERT_GT(gainFile.read2DIm(map.data(), 0), 0);
    EXPECT_EQ(BytesOf(map.data(), nsymbt), gain);
    MRC out(converted.c_str(), "rb");
    ASSERT_EQ(out.getNz(), 3);
    ASSERT_GT(out.read2DIm(frame.data(), 2), 0);
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], frames[2][i] * map[i]) << i;
}

TEST_F(KestrinPlugIn, TvFrameIsTheHostsViewFrameConvertedAndTheStopEndsTheView) {
    client_.SetTVRegion(100, 0, 0, 1023, 1023, 2, 2);
    ASSERT_TRUE(client_.AcquireTV());
    const auto view = host_->newestDump("view");
    ASSERT_EQ(view.size(), 512u * 512 * 4);
    std::vector<float> pixels(512 * 512);
    std::memcpy(pixels.data(), view.data(), view.size());
    std::vector<uint8_t> expected(512 * 512);
    DisplayConversion().ConvertToDisplay(pixels.data(), expected.data(), 512, 512);
    EXPECT_EQ(BytesOf(client_.TvFrame, expected.size()), expected);
    const size_t from = host_->logLines().size();
    client_.SetTVRegion(100, 0, 0, 1023, 1023, 2, 2);
    client_.TvCommand.stop = 1;
    ASSERT_TRUE(client_.AcquireTV());
    server_.Dialog().OnClose();  // the view stops after the frame went out
    EXPECT_EQ(host_->dumpCount("view"), 2u);
    EXPECT_EQ(host_->callsSince(from, "IMGSRC_FinishAcquisition").size(), 1u);
}

std::vector<float> FloatsOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

TEST_F(KestrinPlugIn, TvReferencesComeThroughTheGatanCameraAndCorrectTheTvFrames) {
    Controls().SetText(IDC_NDARK, "2");
    Controls().SetText(IDC_NBRIGHT, "2");
    server_.Dialog().OnAcquireDark();  // 1024 x 1024 at binning 2
    server_.Dialog().WaitReferences();
    const auto darkFrames = host_->dumps("view");
    ASSERT_EQ(darkFrames.size(), 2u);
    std::vector<float> dark = FloatsOf(darkFrames[0]);
    const std::vector<float> second = FloatsOf(darkFrames[1]);
    for (size_t i = 0; i < dark.size(); ++i) dark[i] = (dark[i] + second[i]) / 2.0f;
    const auto darkReference = server_.Dialog().References().dark;
    ASSERT_TRUE(darkReference);
    EXPECT_EQ(darkReference->width, 512);
    EXPECT_EQ(darkReference->pixels, dark);
    server_.Dialog().OnAcquireGain();
    server_.Dialog().WaitReferences();
    const TvReferencePair references = server_.Dialog().References();
    ASSERT_TRUE(references.gain);
    ASSERT_EQ(host_->dumpCount("view"), 4u);

    server_.Dialog().Combo.SelectByUser(0);
    client_.SetTVRegion(80, 0, 0, 1023, 1023, 2, 2);
    ASSERT_TRUE(client_.AcquireTV());
    std::vector<float> frame = FloatsOf(host_->newestDump("view"));
    ASSERT_EQ(frame.size(), 512u * 512);
    ApplyDarkGain(frame.data(), references.dark->pixels.data(), references.gain->pixels.data(), 512, 512);
    std::vector<uint8_t> expected(512 * 512), uncorrected(512 * 512);
    DisplayConversion().ConvertToDisplay(frame.data(), expected.data(), 512, 512);
    EXPECT_EQ(BytesOf(client_.TvFrame, expected.size()), expected);
    const std::vector<float> raw = FloatsOf(host_->newestDump("view"));
    DisplayConversion().ConvertToDisplay(raw.data(), uncorrected.data(), 512, 512);
    EXPECT_NE(expected, uncorrected);
}

TEST_F(KestrinPlugIn, HostFaultsFailTheRequestWithZerosAndTheNextOneIsServed) {
    StartHost({"--fault", "acquire-error"});
    EXPECT_EQ(Em(100, 64, 64), std::vector<uint8_t>(64 * 64 * 4, 0));
    EXPECT_EQ(LastStatus(), "Failed");
    StartHost({});
    const auto image = Em(100, 64, 64);
    EXPECT_EQ(image, host_->newestDump("image"));
    EXPECT_EQ(LastStatus(), "Success");
}

TEST_F(KestrinPlugIn, StackFaultsLeaveAWholeFileOfTheFramesThatCame) {
    struct Case {
        const char* fault;
        int32_t frames;
    };
    int32_t film = 1;
    for (const Case c : {Case{"stack-short=2", 2}, Case{"frame-error=1", 1}}) {
        StartHost({"--fault", c.fault});
        StackMode(IDC_DOSEFRAGCOUNTING, false, false, "250");
        ASSERT_EQ(Em(1000, 32, 32).size(), 32u * 32 * 4);
        const std::string path = prefix_ + win::FormatText("%04d.mrc", film++);
        MRC stack(path.c_str(), "rb");
        ASSERT_TRUE(stack.hasFile()) << c.fault;
        EXPECT_EQ(stack.getNz(), c.frames) << c.fault;
        EXPECT_EQ(std::filesystem::file_size(path), 1024u + c.frames * 32u * 32 * 4) << c.fault;
    }
}

TEST_F(KestrinPlugIn, AMissingGainReferenceGivesAMapOfOnes) {
    StartHost({"--fault", "no-gain-ref"});
    StackMode(IDC_DOSEFRAGCENTROID, true, false, "500");
    ASSERT_EQ(Em(1000, 16, 16).size(), 16u * 16 * 4);
    const auto map = FileBytes(prefix_ + "0001.mrc", 1024, 16 * 16 * 4);
    std::vector<float> ones(16 * 16, 1.0f);
    EXPECT_EQ(map, BytesOf(ones.data(), map.size()));
    EXPECT_EQ(server_.RowsStarting("No gain reference").size(), 1u);
}

TEST_F(KestrinPlugIn, AHostKilledMidImageFailsTheRequestAndARestartedOneServesTheNext) {
    StartHost({"--real-time"});
    auto pending = std::async(std::launch::async, [this] { return Em(3000, 64, 64); });
    // The host is killed once the exposure has begun.
    EXPECT_TRUE(WaitUntil([&] { return !host_->callsSince(0, "CM_AcquireImage").empty(); }));
    host_.reset();
    EXPECT_EQ(pending.get(), std::vector<uint8_t>(64 * 64 * 4, 0));
    EXPECT_EQ(LastStatus(), "Failed");
    StartHost({});
    const auto image = Em(100, 64, 64);
    EXPECT_EQ(image, host_->newestDump("image"));
    EXPECT_EQ(LastStatus(), "Success");
}

// The host is killed while the stack is taken (200 frames of 0.1 s at the camera's pace): the request and the
// stack fail, and the file holds the frames that came, counted in its header, as a stack the tools read.
TEST_F(KestrinPlugIn, AHostKilledMidStackLeavesTheFramesThatCameAsAWholeFile) {
    StartHost({"--real-time"});
    StackMode(IDC_DOSEFRAGCOUNTING, false, false, "100");
    auto pending = std::async(std::launch::async, [this] { return Em(20000, 32, 32); });
    EXPECT_TRUE(WaitUntil([&] { return host_->dumpCount("frame") >= 3; }));
    host_.reset();
    EXPECT_EQ(pending.get(), std::vector<uint8_t>(32 * 32 * 4, 0));
    EXPECT_EQ(LastStatus(), "Failed");
    const std::string path = prefix_ + "0001.mrc";
    int32_t frames = 0;
    {
        MRC stack(path.c_str(), "rb");
        ASSERT_TRUE(stack.hasFile());
        frames = stack.getNz();
    }
    EXPECT_GE(frames, 1);
    EXPECT_LT(frames, 200);
    EXPECT_EQ(std::filesystem::file_size(path), 1024u + frames * 32u * 32 * 4);
    const auto row = server_.RowsStarting("Dose fragmentation stack: " + path).at(0);
    EXPECT_EQ(row[2], "Failed");
    EXPECT_NE(row[3].find(win::FormatText(" holds %d of 200 frames: ", frames)), std::string::npos) << row[3];
    const std::string converted = server_.File("converted.mrc");
    const std::string tools = std::string(T4_BINARY_DIR) + "/tools/";
    ASSERT_EQ(ChildProcess({tools + "mrcconvert", path, converted, "0"}).wait(), 0);
    MRC out(converted.c_str(), "rb");
    EXPECT_EQ(out.getNz(), frames);
}

// The sensor bound is the host's: a larger sensor is served, and an area beyond it, or beyond a smaller
// sensor, is refused (the connection closes without a byte) without a call to the camera.
TEST_F(KestrinPlugIn, TheSensorBoundIsTheHostsOwn) {
    StartHost({"--sensor", "5000x4800"});
    client_.SetEMRegion(100, 0, 0, 4999, 4799, 10, 10);
    ASSERT_TRUE(client_.AcquireEM());
    EXPECT_EQ(BytesOf(client_.EmImage, 500u * 480 * 4), host_->newestDump("image"));
    EXPECT_EQ(LastStatus(), "Success");
    const size_t from = host_->logLines().size();
    // Beyond the sensor the camera is not asked: the reply is zeros of the size asked for.
    client_.SetEMRegion(100, 0, 0, 5009, 4799, 10, 10);
    EXPECT_TRUE(client_.AcquireEM());
    EXPECT_EQ(client_.EmImage[500], 0.0f);
    EXPECT_EQ(LastStatus(), "Failed");
    EXPECT_TRUE(host_->callsSince(from, "CM_AcquireImage").empty());
    StartHost({"--sensor", "3000x3000"});  // a smaller one, found by the next request
    const auto image = Em(100, 64, 64);
    EXPECT_EQ(image, host_->newestDump("image"));
    client_.SetEMRegion(100, 0, 0, 3999, 3999, 10, 10);
    EXPECT_TRUE(client_.AcquireEM());
    EXPECT_EQ(client_.EmImage[399], 0.0f);
    EXPECT_EQ(LastStatus(), "Failed");
}

// The program itself, in a namespace of the test's own (no shared memory of a server of this process is in
// its way), with the camera host started before or after it.
class KestrinProgramPlugIn : public testing::Test {
protected:
    void SetUp() override {
        UsePrivateIpcNamespace("kestrinprogram");
        CameraIP.Set("127.0.0.1");
        client.EmFirstChunkMargin = client.EmChunkTimeout = kPatientReply;
    }
    void StartHost() {
        host = std::make_unique<RunningHost>(std::vector<std::string>{}, 0);
        ASSERT_EQ(host->firstLine(), "ready");
    }
    void StartProgram() {
        program = std::make_unique<ChildProcess>(
            std::vector<std::string>{BuiltProgram("camserver/k2/KestrinGatanK2"), "--headless", "--home",
                                     home.File(""), "--em-port", "0", "--tv-port", "0"});
        ASSERT_TRUE(program->started());
        client.EmPort = 0;
        while (client.EmPort == 0) {
            const auto line = program->readLine(kPatientReply);
            ASSERT_TRUE(line);
            const auto at = line->find("Listening on port: ");
            if (at != std::string::npos)
                client.EmPort = static_cast<uint16_t>(std::stoi(line->substr(at + 19)));
        }
    }
    // Whether a later line of the program's output holds `text`.
    bool WaitForLine(const std::string& text) {
        for (auto line = program->readLine(kPatientReply); line; line = program->readLine(kPatientReply))
            if (line->find(text) != std::string::npos) return true;
        return false;
    }
    // An EM image of w x h at binning 1; its bytes, nothing when the reply did not come.
    std::vector<uint8_t> Em(int32_t w, int32_t h) {
        client.SetEMRegion(100, 0, 0, w - 1, h - 1, 1, 1);
        if (!client.AcquireEM()) return {};
        return BytesOf(client.EmImage, static_cast<size_t>(w) * h * 4);
    }
    // The program serves the image the host made.
    void ExpectHostsImage(int32_t w, int32_t h) {
        const auto image = Em(w, h);
        ASSERT_EQ(image.size(), static_cast<size_t>(w) * h * 4);
        EXPECT_EQ(image, host->newestDump("image"));
    }

    // SIGTERM: the program ends with exit code 0 within 10 s, or is killed and fails the test.
    void TerminateWithin10s() {
        const pid_t pid = program->pid();
        auto ended = std::async(std::launch::async, [this] { return program->terminate(); });
        const bool soon = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!soon) kill(pid, SIGKILL);
        EXPECT_TRUE(soon) << "still running 10 s after SIGTERM";
        EXPECT_EQ(ended.get(), soon ? 0 : -1);
    }

    TemporaryFolder home;
    std::unique_ptr<RunningHost> host;
    std::unique_ptr<ChildProcess> program;
    CameraServerClient client;
};

TEST_F(KestrinProgramPlugIn, StartsWithoutTheHostAndUsesItOnceItRuns) {
    StartProgram();
    EXPECT_EQ(Em(128, 128), std::vector<uint8_t>(128 * 128 * 4, 0));
    StartHost();
    ExpectHostsImage(128, 128);
    EXPECT_EQ(program->terminate(), 0);
}

// The host keeps no view of a dead server's shared image memory, which would keep it alive at its old size.
TEST_F(KestrinProgramPlugIn, AServerKilledAndStartedAgainGetsALargerImageAtOnce) {
    StartHost();
    StartProgram();
    ExpectHostsImage(512, 256);
    kill(program->pid(), SIGKILL);
    program->wait();
    StartProgram();
    ExpectHostsImage(4096, 4096);
    EXPECT_EQ(program->terminate(), 0);
}

// A stopped host holds no call of the server for ever: SIGTERM ends it while a request waits on the host.
TEST_F(KestrinProgramPlugIn, EndsSoonAfterSigtermWhileTheHostIsStopped) {
    StartHost();
    StartProgram();
    ExpectHostsImage(64, 64);
    ASSERT_TRUE(StopProcess(host->host().pid()));
    auto pending = std::async(std::launch::async, [this] { return Em(64, 64); });
    ASSERT_TRUE(WaitForLine("Acquiring"));  // the request is in: the server calls the stopped host
    TerminateWithin10s();
    kill(host->host().pid(), SIGCONT);
    EXPECT_NE(pending.get(), host->newestDump("image"));
}

// SIGTERM during a 60 s stack of 600 frames: the program ends within 10 s, the frames taken stay in a file
// whose header counts them, the row says the close cut the stack, and the host's exposure ends with it.
TEST_F(KestrinProgramPlugIn, SigtermDuringAStackCutsItAndKeepsTheFramesTaken) {
    ServerSettingsRecord settings;
    settings.imagingMode = 4;
    settings.frameExposureMs = 100;
    settings.stackPrefix = home.File("stack_");
    settings.sendStackNotice = 0;
    settings.asyncStack = 1;
    ASSERT_TRUE(win::SaveSettingsRecord(home.File("K2CameraSetting.dat"), settings));
    host = std::make_unique<RunningHost>(std::vector<std::string>{"--real-time"}, 0);
    ASSERT_EQ(host->firstLine(), "ready");
    StartProgram();
    const size_t from = host->logLines().size();
    auto pending = std::async(std::launch::async, [this] {
        client.SetEMRegion(60000, 0, 0, 63, 63, 1, 1);
        return client.AcquireEM();
    });
    const std::string path = home.File("stack_0001.mrc");
    constexpr uint64_t kFrameBytes = 64 * 64 * 4;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            return !error && size >= 1024 + 3 * kFrameBytes;
        },
        std::chrono::seconds(60)));
    TerminateWithin10s();
    pending.wait();

    const auto size = std::filesystem::file_size(path);
    ASSERT_EQ((size - 1024) % kFrameBytes, 0u);
    const auto frames = static_cast<int32_t>((size - 1024) / kFrameBytes);
    EXPECT_GE(frames, 3);
    EXPECT_LT(frames, 600);
    MRC stack(path.c_str(), "rb");
    EXPECT_EQ(stack.getNz(), frames);
    EXPECT_TRUE(
        WaitForLine(win::FormatText("Dose fragmentation stack: %s holds %d of 600 frames: the close cut "
                                    "the stack",
                                    path.c_str(), frames)));
    // The camera restored after the stack: the host ended its exposure.
    EXPECT_TRUE(WaitUntil([&] { return !host->callsSince(from, "CM_SetReadMode(parameters, 0)").empty(); },
                          std::chrono::seconds(30)));
    EXPECT_LT(host->callsSince(from, "CM_GetNextFrame").size(), 600u);
}

// The server is stopped (SIGSTOP) with a request waiting on its port; the client gives up and closes its
// connection; once resumed, the server receives the command and drops it without asking the camera, and
// serves the next client.
TEST_F(KestrinProgramPlugIn, AStoppedServerDropsTheRequestOfAClientThatHasGone) {
    StartHost();
    StartProgram();
    ExpectHostsImage(128, 128);
    const uint16_t em = client.EmPort;

    const size_t from = host->logLines().size();
    ASSERT_EQ(::kill(program->pid(), SIGSTOP), 0);
    {
        platform::TcpSocket gone = platform::TcpSocket::connect("127.0.0.1", em);
        const CameraCommandBytes command = EncodeCameraCommand(MakeCameraCommand(100, 0, 0, 127, 127, 1, 1));
        ASSERT_TRUE(gone.sendAll(command.data(), command.size()));
    }
    ASSERT_EQ(::kill(program->pid(), SIGCONT), 0);
    // The rows from the dropped request's on: "Dropped", then its own row finished.
    std::vector<std::string> rows;
    while (rows.size() < 2) {
        const auto line = program->readLine(kPatientReply);
        ASSERT_TRUE(line);
        const bool dropped = line->find("| Dropped |") != std::string::npos;
        if (dropped || (!rows.empty() && line->find("| Acquire Image(") != std::string::npos))
            rows.push_back(*line);
    }
    EXPECT_NE(rows[0].find("| Dropped | The client has gone (closed its connection): nothing is acquired"),
              std::string::npos)
        << rows[0];
    EXPECT_NE(rows[1].find("| Failed | Acquire Image(128*128)"), std::string::npos) << rows[1];
    EXPECT_TRUE(host->callsSince(from, "CM_AcquireImage").empty());
    ExpectHostsImage(128, 128);
    EXPECT_EQ(program->terminate(), 0);
}

// Without a camera host every request fails at once and the live view asks at full speed: the failure is
// one row, folded with its count, beside the rows of the requests that write one, however many come.
TEST(KestrinWithoutHost, RequestsWithoutAHostCannotFloodTheLog) {
    // The plug-in is registered, as it stays after a host has ended; no host runs.
    ChildProcess(
        std::vector<std::string>{BuiltProgram("plugin/regsvr/marlccd-regsvr"), marlccd_test::ModulePath()})
        .wait();
    KestrinFixture server(PlugInSetup());  // the test's clock stands still: TV requests are quiet
    CameraServerClient client;
    CameraIP.Set("127.0.0.1");
    client.EmPort = server.EmPort();
    client.TvPort = server.TvPort();
    const size_t before = server.RowsStarting("").size();
    client.SetTVRegion(80, 0, 0, 1023, 1023, 2, 2);
    client.SetEMRegion(100, 0, 0, 63, 63, 1, 1);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(client.AcquireTV());
        if (i % 15 == 0) {
            ASSERT_TRUE(client.AcquireEM());
        }
    }
    const auto failures = server.RowsStarting("Cannot create MarlCCD.K2Camera");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0][3].find(" (320 times)"), std::string::npos) << failures[0][3];
    // The row says why: the plug-in is registered, but no camera host runs to serve it.
    EXPECT_EQ(
        failures[0][3].rfind("Cannot create MarlCCD.K2Camera (0x80040154): the camera host is not running "
                             "(start DigitalMicrograph with the MarlCCD plug-in)",
                             0),
        0u)
        << failures[0][3];
    EXPECT_EQ(server.RowsStarting("Acquire Image").size(), 20u);
    EXPECT_EQ(server.RowsStarting("").size(), before + 21);
}

}  // namespace
