// The collection through the real programs with one fault each: the camera host killed and started again,
// Orvane down, the TEM server slow, refusing a command or gone, the camera server started again. After each
// the collection has gone on or stopped as the programs' logs say, every image saved before is as it was, and
// every program ends on SIGTERM or its close.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/ServerAddresses.h"
#include "support/SystemRig.h"
#include "talmera4/core/CameraClient.h"
#include "testsupport/PrivateComEnvironment.h"

namespace {

const bool kPrivateCom = UsePrivateComEnvironment("systemfaults");

const char kProcedureStarted[] = "Result: Start the automation procedure: Grid\n";
const char kProcedureFinished[] = "Result: Procedure has finished.\n";
const char kProcedureFailed[] = "Error: \"Grid\" has stopped after a failure: ";

bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}
bool Exited0(const std::optional<int>& status) {
    return ExitedWith(status, 0);
}

// The Error lines of talmera4 from `from` on in its log.
std::vector<std::string> ErrorLines(const std::string& log, size_t from) {
    std::vector<std::string> lines;
    for (size_t at = log.find("Error: ", from); at != std::string::npos; at = log.find("Error: ", at + 1)) {
        if (at == 0 || log[at - 1] == '\n') lines.push_back(log.substr(at, log.find('\n', at) - at));
    }
    return lines;
}

class SystemFaults : public testing::Test {
protected:
    void Start(RigSetup setup = {}) {
        rig_ = std::make_unique<SystemRig>(std::move(setup));
        ASSERT_TRUE(rig_->Ready()) << rig_->Failure() << "\n" << rig_->Logs();
        rig_->StartCollection();
    }
    // talmera4 ran its actions to the end, the procedure included, and closed; a procedure that a failure
    // stopped says so instead of finishing, and talmera4 then exits with status 1. Nothing: either may be.
    void ExpectCollectionClosed(std::optional<bool> failed = false) {
        const auto status = rig_->WaitForTalmera4();
        const std::string log = rig_->Talmera4().logText();
        const bool stopped = log.find(kProcedureFailed) != std::string::npos;
        if (failed) {
            EXPECT_EQ(stopped, *failed) << rig_->Logs();
        }
        EXPECT_TRUE(ExitedWith(status, stopped ? 1 : 0)) << rig_->Logs();
        EXPECT_EQ(log.find("Action failed"), std::string::npos) << rig_->Logs();
        EXPECT_NE(log.find(kProcedureStarted), std::string::npos) << rig_->Logs();
        EXPECT_EQ(log.find(kProcedureFinished) != std::string::npos, !stopped) << rig_->Logs();
        EXPECT_EQ(rig_->Written(), rig_->Saved().size() + 2) << "the dark and gain references and the images";
    }
    // An EM request of the test's own is served by the camera server and its camera host.
    void ExpectCameraServes() {
        const size_t before = rig_->Camera().logCount("| Success | Acquire Image");
        CameraIP.Set("127.0.0.1");
        CCameraClient client;
        client.EmPort = rig_->EmPort();
        client.TvPort = rig_->TvPort();
        client.SetEMRegion(100, 0, 0, 255, 255, 1, 1);
        EXPECT_TRUE(client.AcquireEM());
        EXPECT_TRUE(rig_->WaitFor([&] {
            return rig_->Camera().logCount("| Success | Acquire Image") > before;
        })) << rig_->Logs();
    }
    void TearDown() override {
        if (!rig_) return;
        rig_->ExpectSavedFilesIntact();
        rig_->ExpectServersEndOnSigterm();
        if (HasFailure()) ADD_FAILURE() << rig_->Logs();
    }
    std::unique_ptr<SystemRig> rig_;
};

// The K2 server answers with zeros and "Failed" while the host is away, and takes the host's classes again
// at a later request once it is back; talmera4 goes on, saving only what is an image.
TEST_F(SystemFaults, TheCameraHostKilledAfterTheFirstImageIsFoundAgainOnceRestarted) {
    Start();
    ASSERT_TRUE(rig_->WaitForSaved(1)) << rig_->Logs();
    const size_t failed = rig_->Camera().logCount("| Failed |");
    rig_->Host().kill();
    ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Camera().logCount("| Failed |") > failed; }))
        << rig_->Logs();
    ASSERT_TRUE(rig_->StartHost()) << rig_->Logs();
    ExpectCollectionClosed();
    // Every hole had its exposure saved but the ones the host missed: the zeros the server sent are no
    // image, which the save says instead of writing them.
    const size_t skipped =
        rig_->Talmera4().logCount("\nError: Save Image: the current image is no camera image");
    EXPECT_EQ(rig_->Saved().size() + skipped, rig_->Holes()) << rig_->Logs();
    ExpectCameraServes();
}

// The notices that find no listener are each reported with a line; the images are saved all the same.
TEST_F(SystemFaults, WithOrvaneNeverStartedEveryImageIsSavedAndEveryNoticeFailsWithALine) {
    RigSetup setup;
    setup.orvane = false;
    Start(setup);
    ExpectCollectionClosed();
    const std::string log = rig_->Talmera4().logText();
    ASSERT_EQ(rig_->Saved().size(), rig_->Holes()) << rig_->Logs();
    const auto errors = ErrorLines(log, log.find(kProcedureStarted));
    ASSERT_EQ(errors.size(), rig_->Holes()) << rig_->Logs();
    for (const std::string& line : errors) {
        EXPECT_EQ(line.rfind("Error: Failed to send the message to the CTFFind server 127.0.0.1:", 0), 0u)
            << line;
    }
}

TEST_F(SystemFaults, WithOrvaneKilledAfterItsFirstRowTheLaterNoticesFailWithALine) {
    Start();
    ASSERT_TRUE(rig_->WaitFor([&] { return rig_->Orvane()->logCount("Row: ") > 0; })) << rig_->Logs();
    rig_->KillOrvane();
    const size_t killed = rig_->Talmera4().logText().size();
    ExpectCollectionClosed();
    const std::string log = rig_->Talmera4().logText();
    ASSERT_EQ(rig_->Saved().size(), rig_->Holes()) << rig_->Logs();
    // The second image was saved after the kill, and its notice alone failed.
    EXPECT_NE(log.find("Result: Save image to " + rig_->Saved()[1].string() + "\n", killed),
              std::string::npos);
    const auto errors = ErrorLines(log, killed);
    ASSERT_EQ(errors.size(), 1u) << rig_->Logs();
    EXPECT_EQ(errors[0].rfind("Error: Failed to send the message to the CTFFind server 127.0.0.1:", 0), 0u);
}

// A slow TEM server only makes the collection slower; one that refuses the low-dose-mode query stops the
// procedure at its first pass with its error line.
struct TemCase {
    const char* name;
    std::vector<std::string> temOptions;
    bool collects;                    // every hole's exposure is saved; else none is
    std::vector<std::string> errors;  // talmera4's Error lines once the procedure started, in order
    bool failed;                      // the procedure was stopped by the failure
};

void PrintTo(const TemCase& c, std::ostream* out) {
    *out << c.name;
}

class SystemTemFaults : public SystemFaults, public testing::WithParamInterface<TemCase> {};

TEST_P(SystemTemFaults, TheCollectionEndsAsTheTemServerAllows) {
    const TemCase& c = GetParam();
    RigSetup setup;
    setup.temOptions = c.temOptions;
    Start(setup);
    ExpectCollectionClosed(c.failed);
    const size_t images = c.collects ? rig_->Holes() : 0;
    EXPECT_EQ(rig_->Saved().size(), images) << rig_->Logs();
    const std::string log = rig_->Talmera4().logText();
    EXPECT_EQ(ErrorLines(log, log.find(kProcedureStarted)), c.errors) << rig_->Logs();
    if (images > 0) {
        EXPECT_TRUE(rig_->WaitFor([&] { return rig_->Orvane()->logCount("Row: ") >= images; }))
            << rig_->Logs();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemTemFaults,
    testing::Values(TemCase{"Slow", {"--delay-ms", "20"}, true, {}, false},
                    TemCase{"RefusingTheModeQuery",
                            {"--fail-command", "49"},
                            false,
                            {"Error: TEM Server returns an error. The automation is stoped.",
                             "Error: \"Grid\" has stopped after a failure: the TEM server did not answer the "
                             "low-dose-mode query."},
                            true}),
    [](const testing::TestParamInfo<TemCase>& info) { return std::string(info.param.name); });

// The TEM server goes after the first image, and comes back refusing the low-dose-mode query or stays away:
// the procedure's next mode query fails and ends it with its error line, before another exposure.
class SystemTemGone : public SystemFaults, public testing::WithParamInterface<bool> {};

TEST_P(SystemTemGone, AfterTheFirstImageTheProcedureStopsWithItsErrorLine) {
    const bool restarted = GetParam();
    Start();
    ASSERT_TRUE(rig_->WaitForSaved(1)) << rig_->Logs();
    EXPECT_TRUE(Exited0(rig_->TerminateTem())) << rig_->Logs();
    if (restarted) {
        ASSERT_TRUE(rig_->StartTem({"--fail-command", "49"})) << rig_->Logs();
    }
    // The mode query fails and stops the procedure as a failure, or the hole search meets the new microscope
    // first, finds no hole at its site and the grid ends there; either way no exposure follows.
    ExpectCollectionClosed(std::nullopt);
    EXPECT_EQ(rig_->Saved().size(), 1u) << rig_->Logs();
    const std::string log = rig_->Talmera4().logText();
    const size_t saved = log.find("Save image to ");
    size_t stopped = log.find("\nError: TEM Server returns an error. The automation is stoped.\n", saved);
    const bool failed = stopped != std::string::npos;
    if (!failed) stopped = log.find("\nError: Hole Search: no hole at the site ", saved);
    ASSERT_NE(stopped, std::string::npos) << rig_->Logs();
    EXPECT_NE(log.find(failed ? kProcedureFailed : kProcedureFinished, stopped), std::string::npos)
        << rig_->Logs();
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemTemGone, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RestartedRefusing" : "StaysAway");
                         });

// While the camera server is away talmera4's requests fail with their lines and the procedure ends as the
// failing module says; the server started again on the same ports serves at once.
TEST_F(SystemFaults, TheCameraServerRestartedAfterTheFirstImageServesAgain) {
    Start();
    ASSERT_TRUE(rig_->WaitForSaved(1)) << rig_->Logs();
    const auto cameraErrors = [this] {
        return rig_->Talmera4().logCount("\nError: TV Camera returns an SOCKET error and is stopped.\n") +
               rig_->Talmera4().logCount("\nError: EM Camera return an SOCKET error.\n");
    };
    ASSERT_EQ(cameraErrors(), 0u) << rig_->Logs();
    EXPECT_TRUE(Exited0(rig_->TerminateCamera())) << rig_->Logs();
    ASSERT_TRUE(rig_->WaitFor([&] { return cameraErrors() > 0; })) << rig_->Logs();
    ASSERT_TRUE(rig_->StartCamera()) << rig_->Logs();
    ExpectCollectionClosed(std::nullopt);
    ExpectCameraServes();
}

}  // namespace
