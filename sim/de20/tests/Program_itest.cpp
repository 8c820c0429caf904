// de20sim as a program beside temsim: its ports printed, the microscope's state read from temsim, its call
// log written to a file, its fault options applied.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DeInterface.Win32.h"
#include "sim/de20/DeServer.h"
#include "testsupport/ChildProcess.h"

namespace {

// A missing file gives an empty vector, since getline fails at once.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class De20simProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep the log files of parallel runs and of separate tests
        // apart; each is removed before and after the test.
        log_ = (std::filesystem::temp_directory_path() /
                ("de20sim-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
                   .string();
        std::filesystem::remove(log_);
    }
    void TearDown() override { std::filesystem::remove(log_); }

    std::string log_;
};

TEST_F(De20simProgram, ServesImagesOfTemsimsStateAndLogsTheirHashes) {
    ChildProcess temsim(
        {BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0", "--state-port", "0"});
    ASSERT_TRUE(temsim.started());
    ReadPort(temsim, "command");
    ReadPort(temsim, "query");
    // Of temsim's printed ports only the state port is passed to de20sim.
    const int statePort = ReadPort(temsim, "state");
    ChildProcess de20sim({BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                          "--tem", "127.0.0.1:" + std::to_string(statePort), "--log", log_});
    ASSERT_TRUE(de20sim.started());
    const int commandPort = ReadPort(de20sim, "command");
    const int imagePort = ReadPort(de20sim, "image");
    // A nonzero port shows that the bound port was printed, not the 0 that was asked for.
    ASSERT_NE(imagePort, 0);

    DeInterfaceWin32 client;
    ASSERT_TRUE(client.connect("127.0.0.1", commandPort, imagePort));
    ASSERT_TRUE(client.setCameraName("DE-20"));
    ASSERT_TRUE(client.setProperty("ROI Dimension X", "64"));
    ASSERT_TRUE(client.setProperty("ROI Dimension Y", "32"));
    std::vector<uint16_t> image(64 * 32);
    ASSERT_TRUE(client.getImage(image.data(), 64 * 32 * 2));
    client.close();

    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, de::ImageHash(image.data(), image.size() * 2));
    // Each logged call gives its method, camera in brackets, quoted name and value, then ok; the
    // four calls appear in the order they were made.
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{
                               R"(setCameraName [DE-20] "DE-20" "" ok)",
                               R"(setProperty [DE-20] "ROI Dimension X" "64" ok)",
                               R"(setProperty [DE-20] "ROI Dimension Y" "32" ok)",
                               std::string(R"(getImage [DE-20] "64x32" ")") + hash + R"(" ok)",
                           }));
    EXPECT_EQ(de20sim.terminate(), 0);
    EXPECT_EQ(temsim.terminate(), 0);
}

TEST_F(De20simProgram, FaultOptionsReachTheServer) {
    // Port 1 has no temsim behind it.
    ChildProcess de20sim({BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                          "--tem", "127.0.0.1:1", "--refuse-property", "Binning X", "--reference-size",
                          "5000", "--sensor", "6000x5000", "--log", log_});
    const int commandPort = ReadPort(de20sim, "command");
    const int imagePort = ReadPort(de20sim, "image");
    DeInterfaceWin32 client;
    ASSERT_TRUE(client.connect("127.0.0.1", commandPort, imagePort));
    ASSERT_TRUE(client.setCameraName("DE-20"));
    EXPECT_FALSE(client.setProperty("Binning X", "1"));
    EXPECT_TRUE(client.setProperty("Exposure Mode", "Dark"));
    int size = 0;
    EXPECT_TRUE(client.getTypedProperty("Image Size X", size));
    // A Dark exposure reports the --reference-size of 5000 instead of the area's size.
    EXPECT_EQ(size, 5000);
    EXPECT_TRUE(client.getTypedProperty("Sensor Size X", size));
    EXPECT_EQ(size, 6000);
    // Without temsim there is no state to form an image from.
    std::vector<uint16_t> image(4096 * 4096);
    EXPECT_FALSE(client.getImage(image.data(), static_cast<unsigned int>(image.size() * 2)));
    EXPECT_EQ(de20sim.terminate(), 0);
    // Six lines: the camera, two setProperty calls, two getTypedProperty calls and the failed
    // getImage, so reads are logged too.
    EXPECT_EQ(Lines(log_).size(), 6u);
}

TEST_F(De20simProgram, RampPatternNeedsNoMicroscopeAndRepeatsItself) {
    // Port 1 has no temsim behind it; the ramp does not ask for the state.
    ChildProcess de20sim({BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                          "--tem", "127.0.0.1:1", "--pattern", "ramp", "--log", log_});
    const int commandPort = ReadPort(de20sim, "command");
    const int imagePort = ReadPort(de20sim, "image");
    DeInterfaceWin32 client;
    ASSERT_TRUE(client.connect("127.0.0.1", commandPort, imagePort));
    ASSERT_TRUE(client.setCameraName("DE-20"));
    const std::pair<const char*, const char*> area[] = {
        {"ROI Offset X", "100"},    {"ROI Offset Y", "50"}, {"ROI Dimension X", "600"},
        {"ROI Dimension Y", "240"}, {"Binning X", "2"},     {"Binning Y", "2"}};
    for (const auto& [name, value] : area) ASSERT_TRUE(client.setProperty(name, value)) << name;
    // 300 x 120 pixels: 36000 values, so the ramp wraps past 65535 nowhere and each pixel is its index.
    std::vector<uint16_t> first(300 * 120), second(300 * 120, 1);
    ASSERT_TRUE(client.getImage(first.data(), static_cast<unsigned int>(first.size() * 2)));
    ASSERT_TRUE(client.setProperty("Exposure Mode", "Dark"));
    ASSERT_TRUE(client.getImage(second.data(), static_cast<unsigned int>(second.size() * 2)));
    client.close();
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], i) << i;
    // The ramp ignores the exposure mode, so the Dark frame equals the normal one.
    EXPECT_EQ(second, first);

    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, de::ImageHash(first.data(), first.size() * 2));
    const std::string logged = std::string(R"(getImage [DE-20] "300x120" ")") + hash + R"(" ok)";
    const std::vector<std::string> lines = Lines(log_);
    // Ten lines: the camera, six area properties, getImage at index 7, Exposure Mode, and getImage
    // at index 9.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[7], logged);
    EXPECT_EQ(lines[9], logged);
    EXPECT_EQ(de20sim.terminate(), 0);
}

TEST_F(De20simProgram, RefusesABadCommandLine) {
    // 70000 does not fit a 16-bit port. This and the bad pattern or sensor fail parsing with exit
    // 2, while the unwritable log passes parsing and fails at start with exit 1.
    ChildProcess bad({BuiltProgram("sim/de20/de20sim"), "--command-port", "70000"});
    EXPECT_EQ(bad.wait(), 2);
    ChildProcess pattern({BuiltProgram("sim/de20/de20sim"), "--pattern", "noise"});
    EXPECT_EQ(pattern.wait(), 2);
    ChildProcess sensor({BuiltProgram("sim/de20/de20sim"), "--sensor", "6000*5000"});
    EXPECT_EQ(sensor.wait(), 2);
    ChildProcess unwritable({BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                             "--log", "/nonexistent-folder/de20sim.log"});
    EXPECT_EQ(unwritable.wait(), 1);
}

}  // namespace
