#include "platform/win/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/MessageBox.h"

namespace {

TEST(ProgramFolder, DefaultsToTheExecutablesFolder) {
    win::SetProgramFolder(std::nullopt, nullptr);
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(win::ProgramFolder(), exe.parent_path());
}

TEST(ProgramFolder, HomeOptionWinsOverTheEnvironment) {
    ::setenv("RECORDS_TEST_HOME", "/tmp/from-env", 1);
    win::SetProgramFolder("/tmp/from-option", "RECORDS_TEST_HOME");
    EXPECT_EQ(win::ProgramFolder(), "/tmp/from-option");
    win::SetProgramFolder(std::nullopt, "RECORDS_TEST_HOME");
    EXPECT_EQ(win::ProgramFolder(), "/tmp/from-env");
    ::setenv("RECORDS_TEST_HOME", "", 1);
    win::SetProgramFolder(std::nullopt, "RECORDS_TEST_HOME");
    EXPECT_EQ(win::ProgramFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(ProgramFolder, WindowsNamesBecomePathsBelowTheFolder) {
    win::SetProgramFolder("/opt/t4", nullptr);
    EXPECT_EQ(win::ProgramPath("\\setting\\FEMCam.dat"), "/opt/t4/setting/FEMCam.dat");
    EXPECT_EQ(win::JoinWindowsName("/x", "FlatField\\gain.mrc"), "/x/FlatField/gain.mrc");
}

TEST(MessageBox, HeadlessBoxIsRecordedAndAnsweredAtOnce) {
    EXPECT_EQ(win::MessageBox("Reach the last hole."), win::kIdOk);
    auto boxes = win::ShownMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Reach the last hole.");
}

TEST(MessageBox, PresenterIsUsedWhenInstalled) {
    std::string presented;
    win::SetMessageBoxPresenter([&](const std::string& text, const std::string&) { presented = text; });
    win::MessageBox("Copy output", "Talmera4");
    win::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(presented, "Copy output");
    EXPECT_EQ(win::ShownMessageBoxes().back().caption, "Talmera4");
}

TEST(MessageBox, PostedBoxGoesToThePosterNotThePresenter) {
    std::string presented, posted;
    win::SetMessageBoxPresenter([&](const std::string& text, const std::string&) { presented = text; });
    win::SetMessageBoxPoster([&](const std::string& text, const std::string&) { posted = text; });
    win::PostMessageBox("Line search failed.");
    win::SetMessageBoxPresenter(nullptr);
    win::SetMessageBoxPoster(nullptr);
    EXPECT_EQ(posted, "Line search failed.");
    EXPECT_EQ(presented, "");
    win::PostMessageBox("Headless box.");
    EXPECT_EQ(win::ShownMessageBoxes().back().text, "Headless box.");
}

}  // namespace
