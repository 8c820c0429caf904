// The demo's collection with the programs in their windows (collection.sh --windowed) on a private Xvfb
// display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/XvfbScreen.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The demo with the programs in their windows, on a display of the test's own, runs to a passing summary
// without a click: every program starts with its settings written, the summary reads what the programs print
// windowed too, and the demo closes talmera4's message box at the last hole itself. One hole keeps it short.
TEST(WindowedCollection, RunsToAPassingSummaryWithoutAClick) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    TemporaryHome folder;
    const std::filesystem::path out = folder.Path() / "collection";
    {
        xvfb::ScreenTest screen(1366, 768, folder.Path());
        ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
        const std::string command =
            "DISPLAY=" + screen.Display() + " MESH_X=1 MESH_Y=1 COLLECTION_TIMEOUT_S=300 bash '" +
            std::string(T4_SOURCE_DIR) + "/demo/collection.sh' '" + std::string(T4_BINARY_DIR) + "' '" +
            out.string() + "' k2 --windowed > '" + (folder.Path() / "collection.out").string() + "' 2>&1";
        const int status = RunCommand(command).status;
        const std::string output = Text(folder.Path() / "collection.out");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("the programs in their windows on " + screen.Display()), std::string::npos)
            << output;
        EXPECT_NE(output.find("demo: closed a message box of process "), std::string::npos) << output;
        EXPECT_NE(output.find("Every one of the 1 holes was exposed once"), std::string::npos) << output;
    }
}

}  // namespace
