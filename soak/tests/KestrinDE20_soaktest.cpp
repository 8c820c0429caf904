// KestrinDE20 under load: the DE server stand-in makes a ramp, the server serves it to a dozen camera
// clients at once while one request in ten is hostile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CameraLoad.h"
#include "support/LoadRun.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SyntheticImage.h"

namespace {

// The DE server's ramp: pixel (row, column) of a W x H image is (row x W + column) mod 65536.
std::vector<float> DeRamp(const CameraCommand& command) {
    const CameraImageSize size = ImageSizeOf(command);
    std::vector<float> ramp(static_cast<size_t>(size.width) * size.height);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 65536);
    return ramp;
}

TEST(KestrinDE20Soak, ServesEveryGoodRequestAmongHostileClients) {
    ChildProcess de20sim(
        {BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0", "--pattern", "ramp"});
    const uint16_t commandPort = ReadPort(de20sim, "command");
    const uint16_t imagePort = ReadPort(de20sim, "image");
    ASSERT_NE(imagePort, 0);
    de20sim.drainOutput();

    TemporaryFolder home;
    ChildProcess server({BuiltProgram("camserver/de20/KestrinDE20"), "--headless", "--home", home.File(""),
                         "--em-port", "0", "--tv-port", "0", "--de-command-port", std::to_string(commandPort),
                         "--de-image-port", std::to_string(imagePort)});
    const auto ports = ReadCameraPorts(server);
    ASSERT_TRUE(ports);
    server.drainOutput();

    const LoadPlan plan = SoakPlan();
    CameraLoad load(ports->em, ports->tv, plan.clients, DeRamp);
    ASSERT_TRUE(load.Prepare());
    LoadRun run("KestrinDE20", server.pid(), plan);
    const LoadFigures figures = run.Run([&load](int client, int index) { return load.Good(client, index); },
                                        [&load](int, int index, Hostile kind) { load.Bad(index, kind); });
    ReportFigures(figures);
    // The log list keeps a row of about 300 bytes for each EM request.
    ExpectSound(figures, RssBoundKiB(plan.requests, 300));
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_EQ(de20sim.terminate(), 0);
}

}  // namespace
