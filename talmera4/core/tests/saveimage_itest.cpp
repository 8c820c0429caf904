// The CTF-find notice of the save-image module as a small receiver sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FSaveImage.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/NoticeReceiver.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class SaveNoticeTest : public ::testing::Test {
protected:
    SaveNoticeTest() : em(context), module(context) {
        context.Log = &log;
        em.Init();
        module.Init();
        std::strcpy(module.Folder, home.Path().c_str());
        module.ServerPort = receiver.port();
        em.SetImage(image, 2, 2);
    }
    void Save() {
        ASSERT_TRUE(module.Start());
        ASSERT_TRUE(module.DoneEvent.Wait());
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFEMCam em;
    CFSaveImage module;
    std::vector<float> image{1, 2, 3, 4};
    NoticeReceiver receiver;
};

TEST_F(SaveNoticeTest, TheNoticeIsThePathZeroPaddedAndAZeroDrift) {
    Save();
    const auto notices = receiver.WaitFor(1);
    ASSERT_EQ(notices.size(), 1u);
    const std::string path = (home.Path() / "image_0001.mrc").string();
    std::array<uint8_t, 208> expected{};
    std::memcpy(expected.data(), path.data(), path.size());
    EXPECT_EQ(notices[0], expected);
}

TEST_F(SaveNoticeTest, NoNoticeWhenDisabledTooLongOrNotSaved) {
    module.Enable = 0;
    Save();  // image_0001: saved, not announced
    module.Enable = 1;
    std::strcpy(module.Prefix, std::string(200, 'p').c_str());
    em.SetImage(image, 2, 2);  // each save takes an acquisition of its own
    Save();                    // saved under a path of more than 199 characters
    EXPECT_EQ(log.Rows().back().channel, "Error");
    EXPECT_NE(log.Rows().back().text.find("is too long"), std::string::npos);
    std::strcpy(module.Prefix, "image_");
    std::strcpy(module.Folder, (home.Path() / "missing").c_str());
    em.SetImage(image, 2, 2);
    Save();  // not saved
    std::strcpy(module.Folder, home.Path().c_str());
    Save();  // image_0003 is announced, the only notice
    const auto notices = receiver.WaitFor(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(CtfFindMessage::Decode(notices[0].data()).Path(), (home.Path() / "image_0003.mrc").string());
    // Built in place: GCC 12 warns falsely (-Warray-bounds) on the inlined string + and path / of these
    // parts.
    std::string longName(200, 'p');
    longName.append("0002.mrc");
    std::filesystem::path saved = home.Path();
    saved /= longName;
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(module.FilmNumber, 4);
}

TEST_F(SaveNoticeTest, AMissingServerLosesTheNoticeWithAnErrorLineAndTheImageIsSaved) {
    const ClosedPort closed;
    module.ServerPort = closed.port();
    Save();
    ASSERT_EQ(log.Rows().size(), 2u);
    EXPECT_EQ(log.Rows()[0].channel, "Result");
    EXPECT_EQ(log.Rows()[1].channel, "Error");
    EXPECT_EQ(log.Rows()[1].text,
              "Failed to send the message to the CTFFind server 127.0.0.1:" + std::to_string(closed.port()));
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "image_0001.mrc"));
    EXPECT_EQ(module.FilmNumber, 2);
}

}  // namespace
