/*
 * Tests win::SetProgramFolder and win::ProgramFolder. The program folder comes from an explicit
 * option first, then a named environment variable, then the running executable's folder. It also
 * tests the helpers that turn backslash names into paths below a folder. The win::MessageBox tests
 * run without a display: a MessageBoxRecorder keeps every box shown while it lives, including
 * those an installed presenter or poster also receives. Nested recorders both see the boxes shown
 * inside the inner one.
 */
#include "platform/win/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/MessageBox.h"

namespace {

TEST(ProgramFolder, DefaultsToTheExecutablesFolder) {
    // On Linux, /proc/self/exe links to the running executable. With no option and no variable,
    // the program folder is that file's parent.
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
    // A leading backslash still yields a path below the folder, and each backslash becomes a
    // slash.
    EXPECT_EQ(win::ProgramPath("\\setting\\FEMCam.dat"), "/opt/t4/setting/FEMCam.dat");
    EXPECT_EQ(win::JoinWindowsName("/x", "FlatField\\gain.mrc"), "/x/FlatField/gain.mrc");
}

TEST(MessageBox, HeadlessBoxIsRecordedAndAnsweredAtOnce) {
    win::MessageBoxRecorder recorder;
    // With no presenter the box answers kIdOk at once instead of waiting for a user.
    EXPECT_EQ(win::MessageBox("Reach the last hole."), win::kIdOk);
    auto boxes = recorder.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().text, "Reach the last hole.");
}

TEST(MessageBox, PresenterIsUsedWhenInstalled) {
    win::MessageBoxRecorder recorder;
    std::string presented;
    win::SetMessageBoxPresenter([&](const std::string& text, const std::string&) { presented = text; });
    win::MessageBox("Copy output", "Talmera4");
    // The presenter is cleared so that later tests stay headless.
    win::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(presented, "Copy output");
    ASSERT_EQ(recorder.Shown().size(), 1u);
    EXPECT_EQ(recorder.Shown().back().caption, "Talmera4");
}

TEST(MessageBox, PostedBoxGoesToThePosterNotThePresenter) {
    win::MessageBoxRecorder recorder;
    std::string presented, posted;
    win::SetMessageBoxPresenter([&](const std::string& text, const std::string&) { presented = text; });
    win::SetMessageBoxPoster([&](const std::string& text, const std::string&) { posted = text; });
    win::PostMessageBox("Line search failed.");
    win::SetMessageBoxPresenter(nullptr);
    win::SetMessageBoxPoster(nullptr);
    EXPECT_EQ(posted, "Line search failed.");
    // While a poster is set, a posted box must not reach the presenter.
    EXPECT_EQ(presented, "");
    win::PostMessageBox("Headless box.");
    // The two recorded boxes are the posted one and the headless one, so a posted box is recorded
    // too.
    ASSERT_EQ(recorder.Shown().size(), 2u);
    EXPECT_EQ(recorder.Shown().back().text, "Headless box.");
}

TEST(MessageBox, BoxesAreKeptOnlyWhileARecorderExists) {
    // This box is shown before any recorder exists, so no recorder sees it.
    win::MessageBox("Before any recorder.");
    {
        win::MessageBoxRecorder outer;
        win::MessageBox("First.");
        {
            win::MessageBoxRecorder inner;
            win::MessageBox("Second.");
            ASSERT_EQ(inner.Shown().size(), 1u);
            EXPECT_EQ(inner.Shown()[0].text, "Second.");
        }
        win::MessageBox("Third.");
        std::vector<std::string> texts;
        for (const auto& box : outer.Shown()) texts.push_back(box.text);
        // The outer recorder also holds "Second.", which was shown while the inner recorder lived.
        EXPECT_EQ(texts, (std::vector<std::string>{"First.", "Second.", "Third."}));
    }
    win::MessageBox("Between recorders.");
    win::MessageBoxRecorder later;
    // A new recorder starts empty: boxes shown between recorders are not kept anywhere.
    EXPECT_TRUE(later.Shown().empty());
}

}  // namespace
