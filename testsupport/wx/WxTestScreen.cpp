/*
 * Starts a private Xvfb display and wx on it once per test process, through a gtest global
 * environment, and gives tests helpers that pump wx's queue by hand. SetUp sets DISPLAY before
 * wxEntryStart so that wx connects to that display. TearDown shuts wx down before the display and
 * its work folder go. RunPendingUi alternates a yield, the queued events and idle passes.
 * RunUiUntil repeats it with short sleeps until a condition holds or a minute passes. ShowFrame
 * and Close pump it after showing or destroying a window, so their effects have landed when they
 * return.
 */
#include "testsupport/wx/WxTestScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/wx/ShellApp.h"
#include "testsupport/XvfbScreen.h"

namespace wxtest {

namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The folder name carries the process id, so parallel test processes each get their own.
        work_ = std::filesystem::temp_directory_path() / ("t4_wx_" + std::to_string(::getpid()));
        std::filesystem::create_directories(work_);
        screen_ = std::make_unique<xvfb::ScreenTest>(kScreenWidth, kScreenHeight, work_);
        ASSERT_FALSE(screen_->Display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", screen_->Display().c_str(), 1);
        wxui::ShowScrollbarsAlways();
        // A plain wxApp is installed before wxEntryStart, which then initialises it; tests drive
        // its loop through the helpers below instead of a main loop.
        wxApp::SetInstance(new wxApp);
        // wxEntryStart takes a writable argc and argv, so they are built from local arrays rather
        // than string literals.
        char name[] = "platform_wx_tests";
        char* argv[] = {name, nullptr};
        int argc = 1;
        started_ = wxEntryStart(argc, argv);
        ASSERT_TRUE(started_) << "wx did not start on " << screen_->Display();
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed SetUp assertion, so cleanup only pairs a start
        // that succeeded.
        if (started_) wxEntryCleanup();
        screen_.reset();
        std::filesystem::remove_all(work_);
    }

private:
    std::filesystem::path work_;
    std::unique_ptr<xvfb::ScreenTest> screen_;
    bool started_ = false;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

void RunPendingUi() {
    // Idle handlers may queue calls, and queued calls may want another idle pass; a few rounds settle them.
    for (int round = 0; round < 20; ++round) {
        wxYield();
        wxTheApp->ProcessPendingEvents();
        const bool moreIdle = wxTheApp->ProcessIdle();
        // Stops early once an idle pass asks for no more and nothing is queued; otherwise it stops
        // after 20 rounds.
        if (!moreIdle && !wxTheApp->HasPendingEvents()) break;
    }
}

bool RunUiUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // A pass runs before the first check and after each sleep, so done is always tested on a
    // settled queue.
    for (RunPendingUi(); !done(); RunPendingUi()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The short sleep gives the X server time to answer without spinning the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

wxFrame* ShowFrame(const std::function<void(wxFrame*, wxSizer*)>& fill) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(1500, 500));
    auto* column = new wxBoxSizer(wxVERTICAL);
    fill(frame, column);
    // The sizer is attached after fill, so it holds every child fill added; Layout after Show
    // sizes them to the shown frame.
    frame->SetSizer(column);
    frame->Show();
    frame->Layout();
    RunPendingUi();
    return frame;
}

void Close(wxFrame* frame) {
    // wx defers the deletion of a destroyed top-level window to idle time, so the pump that
    // follows is what actually deletes the frame.
    frame->Destroy();
    RunPendingUi();
}

}  // namespace wxtest
