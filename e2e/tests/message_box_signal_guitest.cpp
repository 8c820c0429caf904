// SIGTERM while a windowed program shows a message box, on a private Xvfb display: the box is closed, then
// the program closes as its close box would, ends with exit status 0 and has written its settings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/PrivateComEnvironment.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/XvfbScreen.h"

namespace {

const bool kPrivateCom = UsePrivateComEnvironment("messageboxsignal");

TEST(MessageBoxSignal, EndsEachWindowedProgramCleanlyWithItsSettingsWritten) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    ASSERT_TRUE(kPrivateCom);
    const ClosedPort tem, query, em, tv;
    const struct {
        const char* name;
        std::vector<std::string> command;  // the folder's option last
        const char* box;                   // the box the actions open
        const char* settings;              // a file the close writes
    } cases[] = {
        {"talmera4",
         {BuiltProgram("talmera4/app/talmera4"), "--tem-ports",
          std::to_string(tem.port()) + "," + std::to_string(query.port()), "--camera-ports",
          std::to_string(em.port()) + "," + std::to_string(tv.port()), "--ui", "press 57664", "--home"},
         "MessageBox: Talmera4",
         "setting/FGlobal.dat"},
        // A first start finds no settings file and says so in a box.
        {"Orvane",
         {BuiltProgram("ctfserver/Orvane"), "--port", "0", "--home"},
         "MessageBox: Failed to read setting file",
         "ctffind.dat"},
        {"KestrinGatanK2",
         {BuiltProgram("camserver/k2/KestrinGatanK2"), "--em-port", "0", "--tv-port", "0", "--ui",
          "press 1001", "--home"},
         "MessageBox: 1) Stop any active TV view",
         "K2CameraSetting.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string home = folder.File("home");
        std::filesystem::create_directories(home);
        std::vector<std::string> command = c.command;
        command.push_back(home);
        xvfb::ScreenTest screen(1280, 1024, folder.File(""));
        ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
        const std::string png = folder.File("shot.png");
        // The box is printed as it is shown; the close that the signal asks for finds it open.
        EXPECT_EQ(screen.ShowAndCheck(command, png,
                                      [&](const xvfb::Screen&) -> std::string {
                                          return screen.ProgramOutput().find(c.box) == std::string::npos
                                                     ? "no message box yet"
                                                     : "";
                                      }),
                  "")
            << screen.ProgramOutput();
        const int status = screen.StopProgram();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "wait status " << status << "; output:\n"
            << screen.ProgramOutput();
        EXPECT_TRUE(std::filesystem::exists(home + "/" + c.settings)) << screen.ProgramOutput();
    }
}

}  // namespace
