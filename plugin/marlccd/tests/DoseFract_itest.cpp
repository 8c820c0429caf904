// Dose-fractionated movies of GatanCamera from a client process: every frame of the file against the
// frame the camera host handed over, the sum, the refusals, and the asynchronous writer.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>

#include "platform/com/Bstr.h"
#include "platform/com/CallDeadline.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/movie/MrcStackWriter.h"
#include "support/DoseFractFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using marlccd_test::DoseFractHostTest;
using marlccd_test::kData;
using marlccd_test::StoredFrame;
using marlccd_test::SumImage;
using movie_test::At;

// DoseFractCount returns only once the movie is written, so the sum, the whole file and the host's
// call log can be checked straight after it.
TEST_F(DoseFractHostTest, FortyFramesAreWrittenFrameByFrameAndTheSumComesBack) {
    Start();
    SetGeometry(128, 40);
    SumImage sum(256, 256);
    const com::Bstr name(com::toUtf16(Movie("count.mrc").string()));
    // Log length before the call, so callsSince yields only the lines this movie added.
    const std::size_t before = rig->logLines().size();
    ASSERT_EQ(gatan->DoseFractCount(sum.v.get(), name.get()), S_OK);
    EXPECT_EQ(sum.bytes(), rig->newestDump("sum"));
    ExpectMovieOfTheHostsFrames(Movie("count.mrc"), 256, 40);
    // Ramp frames: the first stored row is the frame's last, row 255.
    const auto file = movie_test::ReadAll(Movie("count.mrc"));
    // kData is where the first frame's pixels start, so this is the first stored pixel; it must be
    // 255 * 4096 = 1044480.
    EXPECT_EQ(At<float>(file, kData), 255.0f * 4096.0f);
    // The exact call order: frame exposure and the dose-fraction options, with async false for
    // this blocking call, then the current camera, parameters for the full 256 x 256 area, read
    // mode 2, and the acquisition last.
    const std::vector<std::string> expected = {
        "DoseFrac_SetFrameExposure(dosefrac, 0.1)",
        "DoseFrac_SetAlignOption(dosefrac, 0)",
        "DoseFrac_SetHardwareProcessing(dosefrac, 6)",
        "DoseFrac_SetFilter(dosefrac, \"None\")",
        "DoseFrac_SetAsyncOption(dosefrac, false)",
        "CM_GetCurrentCamera()",
        "CM_CreateAcquisitionParameters(camera, 3, 4, 1, 1, 0, 0, 256, 256)",
        "CM_SetReadMode(parameters, 2)",
        "DoseFrac_AcquireImage(dosefrac, camera, parameters)",
    };
    std::vector<std::string> calls;
    // rfind(prefix, 0) == 0 is a starts-with test; keeping only CM_ and DoseFrac_ lines lets other
    // host calls interleave without breaking the comparison.
    for (const auto& line : rig->callsSince(before)) {
        if (line.rfind("CM_", 0) == 0 || line.rfind("DoseFrac_", 0) == 0) calls.push_back(line);
    }
    EXPECT_EQ(calls, expected);
}

TEST_F(DoseFractHostTest, DriftingNoisySceneFramesAreCheckedOneByOneAndReadBackByMrcfile) {
    Start({"--pattern", "scene"});
    SetGeometry(32, 12);
    SumImage sum(64, 64);
    const com::Bstr name(com::toUtf16(Movie("scene.mrc").string()));
    const std::size_t before = rig->logLines().size();
    ASSERT_EQ(gatan->DoseFractCentroid(sum.v.get(), name.get()), S_OK);
    // Centroid movies set read mode 3, where count movies set 2, and they set it exactly once.
    EXPECT_EQ(rig->callsSince(before, "CM_SetReadMode"),
              std::vector<std::string>{"CM_SetReadMode(parameters, 3)"});
    ExpectMovieOfTheHostsFrames(Movie("scene.mrc"), 64, 12);
    const auto dumps = rig->dumps("movie");
    // Each frame of the drifting noisy scene must differ from the one before, so a movie that
    // repeated one frame could not match the host's frames by accident.
    for (std::size_t k = 1; k < dumps.size(); ++k) EXPECT_NE(dumps[k], dumps[k - 1]) << k;

    // mrcfile, permissive: 12 sections of 64 x 64 float, each the host's frame with its rows reversed.
    const fs::path script = rig->folder() / "read.py";
    // The script prints the array's shape and dtype, then section 5 at column 7 for rows 0 and 63.
    std::ofstream(script) << "import mrcfile, sys\n"
                             "d = mrcfile.open(sys.argv[1], permissive=True).data\n"
                             "print(d.shape, d.dtype, repr(float(d[5, 0, 7])), repr(float(d[5, 63, 7])))\n";
    ChildProcess python({"/usr/bin/python3", script.string(), Movie("scene.mrc").string()});
    const std::string line = python.readLine().value_or("");
    // The exit status is checked before the line, so a missing python3 or mrcfile shows this hint
    // rather than an empty-line failure.
    ASSERT_EQ(python.wait(), 0) << "Debian's python3 with python3-mrcfile is needed";
    ASSERT_FALSE(line.empty());
    const std::string prefix = "(12, 64, 64) float32 ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    double top = 0, bottom = 0;
    // repr prints the shortest text that restores the exact double, and a float32 widened to
    // double is exact, so casting back gives the stored float bit for bit.
    ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%lf %lf", &top, &bottom), 2) << line;
    // Rows are reversed, so file row 0 of section 5 is host row 63, at byte (63 * 64 + 7) * 4 =
    // 16156 of dump 5, and file row 63 is host row 0, at byte 28.
    EXPECT_EQ(static_cast<float>(top), At<float>(dumps[5], (63 * 64 + 7) * 4));
    EXPECT_EQ(static_cast<float>(bottom), At<float>(dumps[5], 7 * 4));
}

TEST_F(DoseFractHostTest, FramesFrom1024OnKeepTheirDataAndFrameZeroItsRecord) {
    Start();
    // 1030 frames carry the movie six frames past 1024, and every frame, frame zero included, is
    // compared with the host's.
    SetGeometry(2, 1030);
    SumImage sum(4, 4);
    const com::Bstr name(com::toUtf16(Movie("long.mrc").string()));
    ASSERT_EQ(gatan->DoseFractCount(sum.v.get(), name.get()), S_OK);
    ExpectMovieOfTheHostsFrames(Movie("long.mrc"), 4, 1030);
}

TEST_F(DoseFractHostTest, RefusedFilesAndArraysLoseNothingAndFail) {
    Start();
    SetGeometry(16, 4);
    const fs::path existing = Movie("existing.mrc");
    { std::ofstream(existing) << "an older movie"; }
    struct Case {
        std::u16string name;
        std::string report;
    };
    // An existing file and an empty name are both refused with E_FAIL and exactly one ReportError
    // whose text starts as given; the sum is still delivered.
    for (const Case& c :
         {Case{com::toUtf16(existing.string()), "ReportError(Error: Invalid file name. File exists"},
          Case{u"", "ReportError(Error: Invalid file name. "}}) {
        SumImage sum(32, 32);
        const std::size_t before = rig->logLines().size();
        const com::Bstr name(c.name);
        EXPECT_EQ(gatan->DoseFractCount(sum.v.get(), name.get()), E_FAIL);
        EXPECT_EQ(sum.bytes(), rig->newestDump("sum"));  // the sum is given all the same
        const auto reports = rig->callsSince(before, "ReportError(");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind(c.report, 0), 0u) << reports[0];
    }
    // The existing file keeps its 14 bytes, the length of "an older movie".
    EXPECT_EQ(movie_test::ReadAll(existing).size(), 14u);

    SumImage binned(16, 16);  // the sum covers the unbinned area
    const com::Bstr name(com::toUtf16(Movie("refused.mrc").string()));
    const std::size_t before = rig->logLines().size();
    // The 16 x 16 array is refused with E_INVALIDARG by both the synchronous count and the
    // asynchronous centroid call before the host is asked anything: the log does not grow, the
    // array stays untouched and no file appears.
    EXPECT_EQ(gatan->DoseFractCount(binned.v.get(), name.get()), E_INVALIDARG);
    EXPECT_EQ(gatan->DoseFractCentroidAsync(binned.v.get(), name.get()), E_INVALIDARG);
    EXPECT_TRUE(binned.untouched());
    EXPECT_EQ(rig->logLines().size(), before);
    EXPECT_FALSE(fs::exists(Movie("refused.mrc")));
}

TEST_F(DoseFractHostTest, AsynchronousMovieReturnsBeforeItsFramesAndTheNextCallWaitsForIt) {
    Start({"--fault", "dosefrac-hold"});
    SetGeometry(32, 20);
    SumImage sum(64, 64);
    const com::Bstr first(com::toUtf16(Movie("first.mrc").string()));
    ASSERT_EQ(gatan->DoseFractCountAsync(sum.v.get(), first.get()), S_OK);
    EXPECT_EQ(sum.bytes(), rig->newestDump("sum"));
    // No frame is processed yet: the writer has the file and nothing in it.
    EXPECT_EQ(fs::file_size(Movie("first.mrc")), 0u);
    // The held frames are let through; the second call then waits for the first movie's writer, so
    // once it returns first.mrc is complete.
    rig->host().send("release-frames");
    SumImage again(64, 64);
    const com::Bstr second(com::toUtf16(Movie("second.mrc").string()));
    // These dumps are read before the second movie starts, so they hold only the first movie's 20
    // frames.
    const auto firstFrames = rig->dumps("movie");
    ASSERT_EQ(gatan->DoseFractCentroidAsync(again.v.get(), second.get()), S_OK);
    const auto file = movie_test::ReadAll(Movie("first.mrc"));
    // The file is the kData-byte header plus 20 frames of 64 * 64 floats, 16384 bytes each.
    ASSERT_EQ(file.size(), kData + 20 * 64 * 64 * 4);
    for (std::size_t k = 0; k < 20; ++k)
        ASSERT_EQ(StoredFrame(file, kData + k * 64 * 64 * 4, 64 * 64 * 4, 64), firstFrames[k]) << k;
}

// The second asynchronous movie waits for the first one's held writer far longer than its caller's own
// deadline: the host keeps the caller waiting, and the call succeeds once the first movie is written.
TEST_F(DoseFractHostTest, ASecondAsynchronousMovieOutwaitsItsCallersDeadlineWhileTheFirstIsWritten) {
    Start({"--fault", "dosefrac-hold"});
    SetGeometry(32, 20);
    SumImage sum(64, 64);
    const com::Bstr first(com::toUtf16(Movie("first.mrc").string()));
    ASSERT_EQ(gatan->DoseFractCountAsync(sum.v.get(), first.get()), S_OK);
    SumImage again(64, 64);
    const com::Bstr second(com::toUtf16(Movie("second.mrc").string()));
    constexpr std::chrono::milliseconds kCallersDeadline{2000};
    // The call runs on its own thread, so this one can watch it outlast the deadline and then
    // release the frames.
    auto call = std::async(std::launch::async, [&] {
        const com::CallTimeout limit(kCallersDeadline);
        return gatan->DoseFractCentroidAsync(again.v.get(), second.get());
    });
    // Three times its deadline on, the call still waits for the first movie's writer.
    EXPECT_EQ(call.wait_for(3 * kCallersDeadline), std::future_status::timeout);
    rig->host().send("release-frames");
    EXPECT_EQ(call.get(), S_OK);
    EXPECT_EQ(fs::file_size(Movie("first.mrc")), kData + 20 * 64 * 64 * 4);
    EXPECT_EQ(again.bytes(), rig->newestDump("sum"));
}

TEST_F(DoseFractHostTest, ReleasingTheCameraWhileItsWriterRunsLetsTheWriterFinish) {
    Start({"--fault", "dosefrac-hold"});
    SetGeometry(32, 20);
    SumImage sum(64, 64);
    const com::Bstr name(com::toUtf16(Movie("released.mrc").string()));
    ASSERT_EQ(gatan->DoseFractCountAsync(sum.v.get(), name.get()), S_OK);
    // The client's reference goes while the writer still waits for its held frames.
    gatan->Release();
    gatan = nullptr;
    rig->host().send("release-frames");
    // The writer ends on its own: wait for its last frame.
    const std::uintmax_t complete = kData + 20 * 64 * 64 * 4;
    // No call waits for the writer now, so the file size is polled until it reaches all 20 frames.
    EXPECT_TRUE(WaitUntil([&] { return fs::file_size(Movie("released.mrc")) >= complete; }));
    ExpectMovieOfTheHostsFrames(Movie("released.mrc"), 64, 20);
    // The host lives on and serves a new camera.
    CLSID clsid{};
    // Creating a new object from the ProgID shows the host still serves after the released object
    // is gone.
    ASSERT_EQ(CLSIDFromProgID(kProgIdGatanCamera, &clsid), S_OK);
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IGatanCamera, reinterpret_cast<void**>(&gatan)),
        S_OK);
}

}  // namespace
