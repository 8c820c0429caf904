/*
 * Exercises CFGlobal, which loads and saves a settings record of two server addresses and
 * publishes them through TemIP and CameraIP. Each test gets a temporary home whose "setting"
 * folder holds FGlobal.dat, plus a log that records rows. The tests cover the default when the
 * file is absent, the 64-byte record layout, property-grid edits and Start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "protocol/ServerAddresses.h"
#include "talmera4/core/FGlobal.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class GlobalTest : public ::testing::Test {
protected:
    // TemIP and CameraIP are used unqualified from outside the fixture, so they are emptied here;
    // any address checked later then came from the module under test, not from an earlier test.
    GlobalTest() {
        context.Log = &log;
        TemIP.Set("");
        CameraIP.Set("");
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
};

TEST_F(GlobalTest, WithoutASettingsFileTheDefaultAddressesArePublished) {
    CFGlobal module(context);
    EXPECT_FALSE(module.LoadSetting());
    EXPECT_EQ(TemIP.Get(), "127.0.0.1");
    EXPECT_EQ(CameraIP.Get(), "127.0.0.1");
    ASSERT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(log.Rows()[0].text, " \" Global Setting \" setting file \" " +
                                      (home.Path() / "setting" / "FGlobal.dat").string() +
                                      " \" isn't found. The default setting is used.");
}

TEST_F(GlobalTest, TheRecordHoldsTheCameraAddressFirstAndLoadsBack) {
    CFGlobal module(context);
    module.Init();
    std::strcpy(module.TemAddress, "10.0.0.1");
    std::strcpy(module.CameraAddress, "10.0.0.2");
    ASSERT_TRUE(module.SaveSetting());
    std::ifstream in(home.Path() / "setting" / "FGlobal.dat", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 32), std::string("10.0.0.2") + std::string(24, '\0'));
    EXPECT_EQ(bytes.substr(32), std::string("10.0.0.1") + std::string(24, '\0'));

    CFGlobal loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(TemIP.Get(), "10.0.0.1");
    EXPECT_EQ(CameraIP.Get(), "10.0.0.2");
}

TEST_F(GlobalTest, AnEditIsPublishedAtOnceAndCutAt31Characters) {
    CFGlobal module(context);
    module.LoadSetting();
    module.ShowProperties();
    const auto groups = context.PropertyGrid.GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].name, "Server IP");
    EXPECT_EQ(groups[1].items[0].name, "TEM");
    EXPECT_EQ(groups[1].items[1].name, "Camera");
    EXPECT_EQ(groups[1].items[1].description, "IP address of the Camera computer");

    // Edit takes group, item and text: in group 1, item 1 is Camera and item 0 is TEM.
    ASSERT_TRUE(context.PropertyGrid.Edit(1, 1, "192.168.1.20"));
    ASSERT_TRUE(context.PropertyGrid.Edit(1, 0, std::string(40, '7')));
    // The 40-character TEM entry is published as its first 31 characters.
    ASSERT_TRUE(module.ApplyProperties());
    EXPECT_EQ(CameraIP.Get(), "192.168.1.20");
    EXPECT_EQ(TemIP.Get(), std::string(31, '7'));
}

TEST_F(GlobalTest, StartRunsNothingButReleasesAWaiter) {
    CFGlobal module(context);
    module.Init();
    // Start starts no work: DoneEvent is already set, so Wait(0) succeeds, IsRunning stays 0 and
    // ThreadId is 0.
    EXPECT_TRUE(module.Start());
    EXPECT_TRUE(module.DoneEvent.Wait(0));
    EXPECT_EQ(module.IsRunning, 0);
    EXPECT_EQ(module.ThreadId(), 0u);
    EXPECT_TRUE(module.Start());  // never refused
}

}  // namespace
