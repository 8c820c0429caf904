// Every program started with a FIFO (or a folder) in place of one of its input files: it says so in one line,
// starts with its defaults, and ends on SIGTERM.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "talmera4/core/ModuleIds.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/PrivateComEnvironment.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// Evaluated once at static initialisation; the test asserts the result before it starts any
// program.
const bool kPrivateCom = UsePrivateComEnvironment("fifoinputs");

// Turns a module's settings file name into a path below the home: backslashes become slashes and
// the first character is dropped, so a name of the form "\a\b" becomes "a/b".
std::string ModuleSettings(int module) {
    std::string name = kModules[module].settingsFile;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name.substr(1);
}

// The flat-field module's settings naming the references in home, so that it loads them at start: the gain
// and dark paths (512 bytes each) and the two counts.
void WriteFlatFieldSettings(const std::filesystem::path& home) {
    // The record is 1032 bytes: two 512-byte NUL-padded paths and 8 bytes after them left zero for
    // the counts.
    std::string record(1032, '\0');
    const std::string gain = (home / "FlatField/GainRef.mrc").string();
    const std::string dark = (home / "FlatField/DarkRef.mrc").string();
    record.replace(0, gain.size(), gain);
    record.replace(512, dark.size(), dark);
    // Binary mode keeps the embedded NUL bytes and every byte of the record as written.
    std::ofstream(home / ModuleSettings(ModuleFlatField), std::ios::binary) << record;
}

TEST(FifoInputs, EachProgramSaysSoStartsWithDefaultsAndEndsOnSigterm) {
    ASSERT_TRUE(kPrivateCom);
    ClosedPort tem, query, em, tv;
    const std::vector<std::string> talmera4 = {
        BuiltProgram("talmera4/app/talmera4"), "--tem-ports",
        std::to_string(tem.port()) + "," + std::to_string(query.port()), "--camera-ports",
        std::to_string(em.port()) + "," + std::to_string(tv.port())};
    const std::vector<std::string> k2 = {BuiltProgram("camserver/k2/KestrinGatanK2"), "--em-port", "0",
                                         "--tv-port", "0"};
    const std::vector<std::string> de20 = {BuiltProgram("camserver/de20/KestrinDE20"),
                                           "--em-port",
                                           "0",
                                           "--tv-port",
                                           "0",
                                           "--de-command-port",
                                           std::to_string(tem.port()),
                                           "--de-image-port",
                                           std::to_string(query.port())};
    const std::vector<std::string> orvane = {BuiltProgram("ctfserver/Orvane"), "--port", "0"};
    // Each case holds a reference to one of the command vectors above, so those vectors must
    // outlive the loop.
    const struct {
        const std::vector<std::string>& command;
        std::string input;  // below the program's folder
        bool folder;        // a folder in its place rather than a FIFO
    } cases[] = {
        {talmera4, ModuleSettings(0), false},       {talmera4, "setting/Procedure.ini", false},
        {talmera4, "FlatField/GainRef.mrc", false}, {talmera4, "FlatField/GainRef.mrc", true},
        {k2, "K2CameraSetting.dat", false},         {k2, "K2TVGainRef.mrc", false},
        {de20, "DECameraSetting.dat", false},       {orvane, "ctffind.dat", false},
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the program, the input and whether it is a
        // folder.
        SCOPED_TRACE(c.command[0] + ": " + c.input + (c.folder ? " (folder)" : ""));
        // A fresh home for each case, so nothing from an earlier case is left behind.
        TemporaryHome home;
        const std::filesystem::path input = home.Path() / c.input;
        std::filesystem::create_directories(input.parent_path());
        std::filesystem::create_directories(home.Path() / "setting");
        // Only for the gain-reference cases do the flat-field settings name the reference, so the
        // program opens it at start.
        if (c.input == "FlatField/GainRef.mrc") WriteFlatFieldSettings(home.Path());
        if (c.folder) {
            std::filesystem::create_directory(input);
        } else {
            // A plain POSIX open for reading on a FIFO blocks until a writer appears, so the
            // program has to notice the file type rather than simply read it.
            ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
        }
        std::vector<std::string> command = c.command;
        // The options go right after the program path, before its own port options.
        command.insert(command.begin() + 1, {"--headless", "--home", home.Path().string()});
        ChildProcess program(command, ChildOptions::Logged(home.Path() / "output.log"));
        const std::string line = "Not a regular file: " + input.string();
        // Stops waiting early if the program exits, so a crash fails the test at once instead of
        // after a minute.
        ASSERT_TRUE(WaitUntil([&] { return program.logCount(line) > 0 || !program.running(); },
                              std::chrono::minutes(1)));
        // The line must appear exactly once, not repeated.
        EXPECT_EQ(program.logCount(line), 1u) << program.logText();
        // Still running means the program went on with its defaults after the line.
        ASSERT_TRUE(program.running()) << program.logText();
        // The status is empty if the program is still running a minute after SIGTERM.
        const auto status = program.terminateWithin(std::chrono::minutes(1));
        ASSERT_TRUE(status) << "still running a minute after SIGTERM\n" << program.logText();
        // Only a normal exit with status 0 counts as an orderly end.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeStatus(*status) << "\n"
                                                                     << program.logText();
    }
}

}  // namespace
