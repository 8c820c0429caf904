// KestrinGatanK2 under load: the camera host with the plug-in makes a ramp, the server serves it to a dozen
// camera clients at once while one request in ten is hostile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CameraLoad.h"
#include "support/LoadRun.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SyntheticImage.h"

namespace {

// The camera host's ramp of a single image: row x 4096 + column of the binned image.
std::vector<float> K2Ramp(const CameraCommand& command) {
    const CameraImageSize size = ImageSizeOf(command);
    std::vector<float> ramp(static_cast<size_t>(size.width) * size.height);
    for (int32_t row = 0; row < size.height; ++row) {
        for (int32_t column = 0; column < size.width; ++column) {
            ramp[static_cast<size_t>(row) * size.width + column] = static_cast<float>(row * 4096 + column);
        }
    }
    return ramp;
}

TEST(KestrinGatanK2Soak, ServesEveryGoodRequestAmongHostileClients) {
    const std::string module = BuiltProgram("plugin/marlccd/libMarlCCD.so");
    ChildProcess registration({BuiltProgram("plugin/regsvr/marlccd-regsvr"), module});
    ASSERT_EQ(registration.wait(), 0);
    // The camera host runs while its standard input is open.
    ChildProcess host(
        {BuiltProgram("sim/dmhost/dmhost"), "--plugin", module, "--sensor", "4096x4096", "--pattern", "ramp"},
        ChildOptions::Server());
    ASSERT_EQ(host.readLine().value_or(""), "ready");

    TemporaryFolder home;
    ChildProcess server({BuiltProgram("camserver/k2/KestrinGatanK2"), "--headless", "--home", home.File(""),
                         "--em-port", "0", "--tv-port", "0"});
    const auto ports = ReadCameraPorts(server);
    ASSERT_TRUE(ports);
    server.drainOutput();

    const LoadPlan plan = SoakPlan();
    CameraLoad load(ports->em, ports->tv, plan.clients, K2Ramp);
    ASSERT_TRUE(load.Prepare());
    LoadRun run("KestrinGatanK2", server.pid(), plan);
    const LoadFigures figures = run.Run([&load](int client, int index) { return load.Good(client, index); },
                                        [&load](int, int index, Hostile kind) { load.Bad(index, kind); });
    ReportFigures(figures);
    // The log list keeps a row of about 300 bytes for each EM request, up to its newest 5000.
    ExpectSound(figures, RssBoundKiB(plan.requests, 300));
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_TRUE(Running(host.pid()));
}

}  // namespace
