// The screen of the programs' window tests, with the shell's own programs: Xvfb on a display of its own, the
// program shown with that display and its output in a log, started again when it ends early (three starts in
// all), SIGTERM then SIGKILL when stopped, and both ended with the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/XvfbScreen.h"

namespace {

std::vector<std::string> Shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

// Shows command on screen until its output holds text.
std::string ShowUntilOutput(xvfb::ScreenTest& screen, const std::vector<std::string>& command,
                            const std::string& png, const std::string& text) {
    return screen.ShowAndCheck(command, png, [&](const xvfb::Screen&) {
        return screen.ProgramOutput().find(text) != std::string::npos ? "" : "no \"" + text + "\" yet";
    });
}

TEST(XvfbScreen, TheProgramRunsOnTheScreensDisplayAndEndsOnSigterm) {
    TemporaryFolder folder;
    xvfb::ScreenTest screen(320, 240, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    std::string size;
    const std::string problem = screen.ShowAndCheck(
        Shell("echo \"display $DISPLAY\"; exec sleep 600"), folder.File("shot.png"),
        [&](const xvfb::Screen& shot) {
            size = std::to_string(shot.width) + "x" + std::to_string(shot.height);
            return screen.ProgramOutput().find("display " + screen.Display() + "\n") != std::string::npos
                       ? ""
                       : "no display line yet";
        });
    EXPECT_EQ(problem, "") << screen.ProgramOutput();
    EXPECT_EQ(size, "320x240");
    EXPECT_TRUE(std::filesystem::exists(folder.File("shot.png")));
    EXPECT_TRUE(screen.ProgramRunning());
    EXPECT_EQ(DescribeStatus(screen.StopProgram()), "signal " + std::to_string(SIGTERM));
    EXPECT_FALSE(screen.ProgramRunning());
}

TEST(XvfbScreen, AProgramThatEndsEarlyIsStartedThreeTimesInAll) {
    TemporaryFolder folder;
    xvfb::ScreenTest screen(320, 240, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    const std::string problem = screen.ShowAndCheck(Shell("echo started"), folder.File("shot.png"),
                                                    [](const xvfb::Screen&) { return "never right"; });
    EXPECT_EQ(problem, "the program ended early, 3 times; its output:\nstarted\nstarted\nstarted\n");
}

TEST(XvfbScreen, AProgramThatIgnoresSigtermIsKilledWhenStopped) {
    TemporaryFolder folder;
    xvfb::ScreenTest screen(320, 240, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    // An ignored signal stays ignored across exec.
    ASSERT_EQ(ShowUntilOutput(screen, Shell("trap '' TERM; echo ready; exec sleep 600"),
                              folder.File("shot.png"), "ready\n"),
              "");
    EXPECT_EQ(DescribeStatus(screen.StopProgram()), "signal " + std::to_string(SIGKILL));
}

TEST(XvfbScreen, TheScreensEndEndsTheProgramAndXvfb) {
    TemporaryFolder folder;
    pid_t program = 0;
    std::string display;
    {
        xvfb::ScreenTest screen(320, 240, folder.File(""));
        ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
        display = screen.Display();
        ASSERT_EQ(
            ShowUntilOutput(screen, Shell("echo \"pid $$\"; exec sleep 600"), folder.File("shot.png"), "\n"),
            "");
        program = std::stoi(screen.ProgramOutput().substr(4));
        EXPECT_EQ(::kill(program, 0), 0);
    }
    // Waited for, so gone; Xvfb ended on SIGTERM, which removes its socket.
    EXPECT_EQ(::kill(program, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X" + display.substr(1)));
}

}  // namespace
