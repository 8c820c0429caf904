// temsim and camsim as programs: ephemeral ports printed on standard output, the state read over the TEM
// protocol, and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "protocol/TemServerClient.h"
#include "testsupport/ChildProcess.h"

namespace {

// Both programs run with port 0 and report the ports they got on standard output; camsim is
// pointed at temsim's state port through --tem.
TEST(Programs, TemsimAndCamsimServeOnEphemeralPorts) {
    ChildProcess temsim(
        {BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0", "--state-port", "0"});
    ASSERT_TRUE(temsim.started());
    const uint16_t commandPort = ReadPort(temsim, "command");
    const uint16_t queryPort = ReadPort(temsim, "query");
    const uint16_t statePort = ReadPort(temsim, "state");
    // A zero state port means the state line was not read, and camsim could not be pointed at it.
    ASSERT_NE(statePort, 0);
    ChildProcess camsim({BuiltProgram("sim/camsim/camsim"), "--em-port", "0", "--tv-port", "0", "--tem",
                         "127.0.0.1:" + std::to_string(statePort), "--print-em-truth"});
    ASSERT_TRUE(camsim.started());
    const uint16_t emPort = ReadPort(camsim, "em");
    const uint16_t tvPort = ReadPort(camsim, "tv");
    ASSERT_NE(tvPort, 0);

    TemIP.Set("127.0.0.1");
    CameraIP.Set("127.0.0.1");
    TemServerClient tem;
    tem.CommandPort = commandPort;
    tem.QueryPort = queryPort;
    TemMessage blank;
    blank.command = TEM_BLANK_BEAM;
    blank.flag = 1;
    ASSERT_TRUE(tem.SendCommand(blank));
    TemMessage mode;
    mode.command = TEM_GET_LOW_DOSE_MODE;
    ASSERT_TRUE(tem.SendQuery(mode));
    // The low-dose mode starts at 0.
    EXPECT_EQ(mode.mode, 0);

    CameraServerClient camera;
    camera.EmPort = emPort;
    camera.TvPort = tvPort;
    // Columns and rows 1536 to 2559 are 1024 pixels each; binning by 2 leaves 512 x 512, the count
    // summed below.
    camera.SetEMRegion(500, 1536, 1536, 2559, 2559, 2, 2);
    ASSERT_TRUE(camera.AcquireEM());
    double sum = 0.0;
    for (int i = 0; i < 512 * 512; ++i) sum += camera.EmImage[i];
    EXPECT_NEAR(sum / (512 * 512), 8.0, 0.5);  // blanked over TEM: the dark level of 2 x 2 pixels only
    // What the image truly shows: the starting 2 um of underfocus.
    EXPECT_EQ(camsim.readLine().value_or("").rfind("em image: defocus 20000.0 A, ", 0), 0u);
    camera.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    EXPECT_TRUE(camera.AcquireTV());

    // SIGTERM must end each program with exit code 0.
    EXPECT_EQ(camsim.terminate(), 0);
    EXPECT_EQ(temsim.terminate(), 0);
}

// The mode changes are printed only when temsim ends, so lines are read after terminate.
TEST(Programs, TemsimPrintsTheLowDoseModesSetWhenItEnds) {
    ChildProcess temsim({BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0",
                         "--state-port", "0", "--print-mode-changes"});
    const uint16_t commandPort = ReadPort(temsim, "command");
    ReadPort(temsim, "query");
    ReadPort(temsim, "state");
    TemIP.Set("127.0.0.1");
    TemServerClient tem;
    tem.CommandPort = commandPort;
    for (int32_t mode : {1, 3, 0}) {
        TemMessage message;
        message.command = TEM_SET_LOW_DOSE_MODE;
        message.mode = mode;
        ASSERT_TRUE(tem.SendCommand(message));
    }
    TemMessage query;
    query.command = TEM_GET_LOW_DOSE_MODE;
    // A get sent on the command port adds no line: the expected list holds only the three sets.
    ASSERT_TRUE(tem.SendCommand(query));
    EXPECT_EQ(temsim.terminate(), 0);
    std::vector<int> modes;
    double previous = 0.0;
    while (const auto line = temsim.readLine()) {
        int mode = -1;
        double seconds = -1.0;
        ASSERT_EQ(std::sscanf(line->c_str(), "low-dose mode %d at %lf s", &mode, &seconds), 2) << *line;
        // The printed times never go backwards.
        EXPECT_GE(seconds, previous);
        previous = seconds;
        modes.push_back(mode);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 3, 0}));
}

TEST(Programs, FaultOptionsReachTheServer) {
    ChildProcess temsim({BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0",
                         "--state-port", "0", "--refuse", "1", "--fail-command", "37"});
    const uint16_t commandPort = ReadPort(temsim, "command");
    ReadPort(temsim, "query");
    ReadPort(temsim, "state");
    TemIP.Set("127.0.0.1");
    TemServerClient tem;
    tem.CommandPort = commandPort;
    TemMessage message;
    message.command = TEM_GET_STAGE_X;
    EXPECT_FALSE(tem.SendCommand(message));  // refused
    // Only one connection is refused, so the same command then succeeds.
    EXPECT_TRUE(tem.SendCommand(message));
    message.command = TEM_GET_HT;
    // The test expects TEM_GET_HT to be refused under --fail-command 37.
    EXPECT_FALSE(tem.SendCommand(message));
    EXPECT_EQ(temsim.terminate(), 0);
}

TEST(Programs, HelpAndBadOptions) {
    for (const char* program : {"sim/temserver/temsim", "sim/camsim/camsim"}) {
        ChildProcess help({BuiltProgram(program), "--help"});
        // The first line of help holds the usage.
        EXPECT_NE(help.readLine().value_or("").find("usage:"), std::string::npos) << program;
        std::string text;
        while (const auto line = help.readLine()) text += *line + "\n";
        EXPECT_NE(text.find("Keeps the latest 100000 requests in a log in memory and drops older ones."),
                  std::string::npos)
            << program;
        EXPECT_EQ(help.wait(), 0) << program;
        ChildProcess bad({BuiltProgram(program), "--port-of-call", "7"});
        // An unknown option ends with exit code 2.
        EXPECT_EQ(bad.wait(), 2) << program;
        // Index 4 of "sim/temserver/temsim" is 't' and of "sim/camsim/camsim" is 'c', so each
        // program gets its own port option; 70000 is above 65535.
        ChildProcess badPort({BuiltProgram(program), program[4] == 't' ? "--port" : "--em-port", "70000"});
        EXPECT_EQ(badPort.wait(), 2) << program;
    }
}

}  // namespace

namespace {

// The place of the grid's empty area as temsim prints it: the config lines of the file it was given.
TEST(Programs, TemsimPrintsTheEmptyAreaOfItsConfig) {
    const std::string path = ::testing::TempDir() + "programs_empty_area.cfg";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The file gives x and side but no y; the printed y of 0.00025 comes from elsewhere than
        // the file.
        std::fputs("empty_area_x = -1.25e-4\nempty_area_side = 3e-5\n", file);
        std::fclose(file);
    }
    ChildProcess temsim({BuiltProgram("sim/temserver/temsim"), "--config", path, "--print-empty-area"});
    std::vector<std::string> lines;
    while (auto line = temsim.readLine()) lines.push_back(*line);
    // With a print option the program ends by itself after printing, with exit code 0.
    EXPECT_EQ(temsim.wait(), 0);
    // Values come back in the stream's default form: -1.25e-4 as -0.000125 and 3e-5 as 3e-05.
    EXPECT_EQ(lines, (std::vector<std::string>{"empty_area_x = -0.000125", "empty_area_y = 0.00025",
                                               "empty_area_side = 3e-05"}));
    std::remove(path.c_str());
}

// The hole lattice as temsim prints it for the hole search: 5 um holes on a 5 um pitch are 62.5 frame pixels
// across and apart.
TEST(Programs, TemsimPrintsTheHoleLatticeOfItsConfig) {
    const std::string path = ::testing::TempDir() + "programs_hole_lattice.cfg";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("hole_pitch = 5e-6\nhole_diameter = 5e-6\n", file);
        std::fclose(file);
    }
    ChildProcess temsim({BuiltProgram("sim/temserver/temsim"), "--config", path, "--print-hole-lattice"});
    double x[2] = {}, y[2] = {}, diameter = 0;
    ASSERT_EQ(std::sscanf(temsim.readLine().value_or("").c_str(), "x_vector = %lf %lf", &x[0], &x[1]), 2);
    ASSERT_EQ(std::sscanf(temsim.readLine().value_or("").c_str(), "y_vector = %lf %lf", &y[0], &y[1]), 2);
    ASSERT_EQ(std::sscanf(temsim.readLine().value_or("").c_str(), "diameter = %lf", &diameter), 1);
    // Exactly three lines are printed.
    EXPECT_FALSE(temsim.readLine());
    EXPECT_EQ(temsim.wait(), 0);
    EXPECT_NEAR(std::hypot(x[0], x[1]), 62.5, 0.01);
    EXPECT_NEAR(std::hypot(y[0], y[1]), 62.5, 0.01);
    // A dot product near zero means the two lattice vectors are perpendicular.
    EXPECT_NEAR(x[0] * y[0] + x[1] * y[1], 0.0, 1.0);
    EXPECT_NEAR(diameter, 62.5, 0.005);
    std::remove(path.c_str());
}

}  // namespace
