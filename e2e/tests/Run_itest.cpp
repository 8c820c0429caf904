// Orvane as a program: a copy of it beside a CTF library runs files from its command line the way the GO
// button does and prints each finished row.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/OrvaneIds.h"
#include "platform/ui/Dispatcher.h"
#include "platform/win/MessageBox.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/CtfFindCall.h"
#include "testsupport/OrvaneTest.h"

namespace {

// Orvane's output on the pipe, also standard error, and no windows even where a display is.
ChildOptions HeadlessOutput() {
    ChildOptions options = ChildOptions::JoinedOutput();
    options.unsetEnvironment = {"DISPLAY"};
    return options;
}
// A bound for an end on SIGTERM that catches a program that never ends, never a slow one.
constexpr std::chrono::minutes kLongestEnd(5);

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Runs Orvane headless from bin with the settings folder home: one GO on path with the given edits.
ProgramRun RunOnce(const std::filesystem::path& bin, const std::string& home, const std::string& path,
                   const std::vector<std::string>& edits, const std::string& environment = "") {
    std::string command = environment + " " + (bin / "Orvane").string() + " --headless --home " + home;
    for (const auto& edit : edits) command += " --ui " + Quote("set " + edit);
    command += " --ui " + Quote("set 1001 " + path) + " --ui 'press GO' --ui close";
    return RunCommand(command);
}

// The command line of Orvane headless from bin with its settings in folder, listening on an ephemeral port,
// tiles of 4.
std::vector<std::string> ListeningOrvane(const std::filesystem::path& bin, const TemporaryFolder& folder) {
    return {(bin / "Orvane").string(), "--headless", "--port",     "0",    "--home",
            folder.File(""),           "--ui",       "set 1009 4", "--ui", "press \"Start server\""};
}

// The port a listening Orvane says it listens on; 0 when it says none.
uint16_t ListeningPort(ChildProcess& orvane) {
    const std::string listening = orvane.readLineStartingWith("Listening on port ").value_or("");
    return static_cast<uint16_t>(std::atoi(listening.c_str() + std::strlen("Listening on port ")));
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

TEST(OrvaneRun, TheLibraryBesideTheProgramGetsTheTwentyArguments) {
    TemporaryFolder folder;
    auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    // 12 x 10 pixels of 0.5 x index, trimmed by 10 % (1 pixel) and binned by 2: 8 x 8 used, 4 x 4 binned.
    std::vector<float> pixels(120);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0.5f * static_cast<float>(i);
    ASSERT_TRUE(WriteMrc(folder.File("echo.mrc"), 12, 10, 2, pixels, 1.0f));
    const std::string log = folder.File("echo.log");
    auto run = RunOnce(bin, folder.File(""), folder.File("echo.mrc"),
                       {"1005 2", "1022 10", "1003 300", "1004 2.7", "1016 0.1", "1007 59000", "1008 7.37",
                        "1009 6", "1010 150", "1011 8", "1013 5000", "1014 25000", "1015 250"},
                       "CTFFIND3_ECHO_LOG=" + log);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;

    std::ifstream in(log);
    int32_t nx, ny, box, flag;
    float cs, kv, wgh, mag, pixel, resLow, resHigh, dfLow, dfHigh, dfStep, first, last;
    double sum;
    in >> nx >> ny >> cs >> kv >> wgh >> mag >> pixel >> box >> resLow >> resHigh >> dfLow >> dfHigh >>
        dfStep >> flag >> sum >> first >> last;
    ASSERT_FALSE(in.fail()) << run.output;
    EXPECT_EQ(nx, 4);
    EXPECT_EQ(ny, 4);
    EXPECT_EQ(cs, 2.7f);
    EXPECT_EQ(kv, 300.0f);
    EXPECT_EQ(wgh, 0.1f);
    EXPECT_EQ(mag, 59000.0f);
    EXPECT_EQ(pixel, 2.0f * 7.37f);
    EXPECT_EQ(box, 6);
    EXPECT_EQ(resLow, 150.0f);
    EXPECT_EQ(resHigh, 8.0f);
    EXPECT_EQ(dfLow, 5000.0f);
    EXPECT_EQ(dfHigh, 25000.0f);
    EXPECT_EQ(dfStep, 250.0f);
    EXPECT_EQ(flag, 1);
    // The block of (1..2, 1..2): 0.5 x (13 + 14 + 25 + 26) / 4; the last of (7..8, 7..8).
    EXPECT_FLOAT_EQ(first, 0.5f * (13 + 14 + 25 + 26) / 4);
    EXPECT_FLOAT_EQ(last, 0.5f * (91 + 92 + 103 + 104) / 4);

    auto rows = Lines(run.output, "Row:");
    ASSERT_EQ(rows.size(), 1u) << run.output;
    EXPECT_EQ(rows[0], "Row: 1 echo.mrc    25000     5000    20000  45.00 0.2500   0.00");
}

// A run's status ("Binning image...") is gone once its row is done; a failed binning keeps its status.
TEST(OrvaneRun, TheStatusLineShowsTheRunOnlyWhileItLasts) {
    TemporaryFolder folder;
    auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    ASSERT_TRUE(WriteMrc(folder.File("a.mrc"), 16, 16, 2, std::vector<float>(256, 1.0f), 1.0f));
    WriteRawMrc(folder.File("bad.mrc"), 16, 16, 0, 256);
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    COrvaneDlg dialog(dispatcher, {folder.File("ctffind.dat"), bin, std::nullopt, std::nullopt});
    win::MessageBoxRecorder boxes;
    dialog.OnInitDialog();
    std::vector<std::string> shown;
    dialog.StatusShown = [&](const std::string& text) { shown.push_back(text); };
    dialog.Controls.SetText(IDC_BINNING, "2");
    dialog.Controls.SetText(IDC_TILESIZE, "4");
    dialog.Controls.SetText(IDC_FILEPATH, folder.File("a.mrc"));
    dialog.OnGo();
    ASSERT_EQ(dialog.RowCount(), 1);
    EXPECT_EQ(shown, std::vector<std::string>{"Binning image..."});
    EXPECT_EQ(dialog.Controls.GetText(IDC_STATUS), "");
    EXPECT_EQ(dialog.CellText(), "");
    dialog.Controls.SetText(IDC_FILEPATH, folder.File("bad.mrc"));
    dialog.OnGo();
    EXPECT_EQ(dialog.Controls.GetText(IDC_STATUS), "Failed to binning Image.");
}

TEST(OrvaneRun, AMissingLibraryOrEntryLeavesTheRowCalculating) {
    TemporaryFolder folder;
    ASSERT_TRUE(WriteMrc(folder.File("a.mrc"), 16, 16, 2, std::vector<float>(256, 1.0f), 1.0f));
    auto bin = PrepareOrvaneFolder(folder, "");
    auto run = RunOnce(bin, folder.File(""), folder.File("a.mrc"), {"1009 4"});
    EXPECT_NE(run.output.find("MessageBox: Failed to load libctffind33.so"), std::string::npos) << run.output;
    EXPECT_TRUE(Lines(run.output, "Row:").empty());

    // A library without the entry: any shared object of the system will do.
    auto libm = RunCommand("ldconfig -p | awk '/libm.so.6 / {print $NF; exit}'").output;
    libm.erase(libm.find_last_not_of("\n") + 1);
    ASSERT_FALSE(libm.empty());
    std::filesystem::copy_file(libm, bin / "libctffind33.so");
    run = RunOnce(bin, folder.File(""), folder.File("a.mrc"), {"1009 4"});
    EXPECT_NE(run.output.find("MessageBox: No entry CTFFIND3 in " + (bin / "libctffind33.so").string()),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(Lines(run.output, "Row:").empty());
}

TEST(OrvaneRun, ListensOnTheGivenPortAndAnswersNotices) {
    TemporaryFolder folder;
    auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    ASSERT_TRUE(WriteMrc(folder.File("n.mrc"), 16, 16, 2, std::vector<float>(256, 1.0f), 1.0f));
    ChildProcess orvane(ListeningOrvane(bin, folder), HeadlessOutput());
    ASSERT_GT(orvane.pid(), 0);
    const std::string& output = orvane.output();
    const uint16_t port = ListeningPort(orvane);
    ASSERT_GT(port, 0) << output;
    ASSERT_TRUE(SendPieces(port, NoticeBytes(folder.File("n.mrc"), 2.5), {208}));
    EXPECT_EQ(orvane.readLineStartingWith("Row:").value_or(""),
              "Row: 1 n.mrc    30000    10000    20000  45.00 0.2500   2.50")
        << output;
    const int status = orvane.terminateWithin(kLongestEnd).value_or(-1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(std::filesystem::file_size(folder.File("ctffind.dat")), 56u);
}

// A notice names files from outside: a newline in a file name is escaped in the row and on the status line,
// so it cannot forge a line of the output.
TEST(OrvaneRun, ControlCharactersInANoticedNameAreEscapedInTheOutput) {
    TemporaryFolder folder;
    auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    const std::string forgedRow = "a\nRow: 7 forged.mrc 1 1 1 1 1 1\r.mrc";
    ASSERT_TRUE(WriteMrc(folder.File(forgedRow), 16, 16, 2, std::vector<float>(256, 1.0f), 1.0f));
    const std::string forgedStatus = "d\nStatus: forged";
    std::filesystem::create_directories(folder.File(forgedStatus));
    ChildProcess orvane(ListeningOrvane(bin, folder), HeadlessOutput());
    ASSERT_GT(orvane.pid(), 0);
    const std::string& output = orvane.output();
    const uint16_t port = ListeningPort(orvane);
    ASSERT_GT(port, 0) << output;
    ASSERT_TRUE(SendPieces(port, NoticeBytes(folder.File(forgedStatus)), {208}));
    ASSERT_TRUE(SendPieces(port, NoticeBytes(folder.File(forgedRow)), {208}));
    const std::string row = orvane.readLineStartingWith("Row:").value_or("");
    const int status = orvane.terminateWithin(kLongestEnd).value_or(-1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    EXPECT_EQ(
        row,
        "Row: 1 a\\x0aRow: 7 forged.mrc 1 1 1 1 1 1\\x0d.mrc    30000    10000    20000  45.00 0.2500   0.00")
        << output;
    EXPECT_EQ(Lines(output, "Row:"), std::vector<std::string>{row}) << output;
    EXPECT_EQ(Lines(output, "Status: Not a regular file: "),
              std::vector<std::string>{"Status: Not a regular file: " + folder.File("d\\x0aStatus: forged")})
        << output;
    EXPECT_TRUE(Lines(output, "Status: forged").empty()) << output;
}

TEST(OrvaneRun, ASignalClosesAfterTheRunInProgressAndListsTheQueuedPaths) {
    TemporaryFolder folder;
    auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(folder.File("q" + std::to_string(i) + ".mrc"));
        ASSERT_TRUE(WriteMrc(paths.back(), 16, 16, 2, std::vector<float>(256, 1.0f), 1.0f));
    }
    // The echo library's log is a FIFO: the first run stays in its call until the log is read.
    const std::string log = folder.File("echo.fifo");
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    ::setenv("CTFFIND3_ECHO_LOG", log.c_str(), 1);
    ChildProcess orvane(ListeningOrvane(bin, folder), HeadlessOutput());
    ::unsetenv("CTFFIND3_ECHO_LOG");
    ASSERT_GT(orvane.pid(), 0);
    const std::string& output = orvane.output();
    const uint16_t port = ListeningPort(orvane);
    ASSERT_GT(port, 0) << output;
    for (const std::string& path : paths) ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(path)));
    ::kill(orvane.pid(), SIGTERM);
    ASSERT_EQ(orvane.readLineStartingWith("Closing after the run in progress").value_or(""),
              "Closing after the run in progress")
        << output;
    // Let the first run end; a second run would find the log open for it and end as well.
    const int reader = ::open(log.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char buffer[4096];
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
    const int status = orvane.terminateWithin(kLongestEnd).value_or(-1);
    ::close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    auto rows = Lines(output, "Row:");
    ASSERT_EQ(rows.size(), 1u) << output;
    EXPECT_EQ(rows[0].rfind("Row: 1 q0.mrc ", 0), 0u) << output;
    EXPECT_EQ(Lines(output, "Status: Closed with"),
              std::vector<std::string>{"Status: Closed with 4 queued notices not run"})
        << output;
    std::vector<std::string> listed;
    for (size_t i = 1; i < paths.size(); ++i) listed.push_back("Not run: " + paths[i]);
    EXPECT_EQ(Lines(output, "Not run: "), listed) << output;
}

}  // namespace
