#pragma once

#include <functional>

class wxFrame;
class wxSizer;

// Each test process of this folder runs wx on a private Xvfb display that its test environment starts; the
// test's thread is wx's user-interface thread.
namespace wxtest {

// The screen is a laptop's, the smallest the programs' windows are made for.
constexpr int kScreenWidth = 1366, kScreenHeight = 768;

// Handles what waits, as the loop does between a person's actions: the display's events, queued calls,
// then idle time, until nothing is left.
void RunPendingUi();

// Handles the display's events until done holds, as for a change the X server confirms later (a new size);
// gives up after a minute. Returns whether done holds.
bool RunUiUntil(const std::function<bool()>& done);

// A shown top-level window whose content fill makes (laid out by the vertical sizer it is given).
// Destroy it with Close.
wxFrame* ShowFrame(const std::function<void(wxFrame*, wxSizer*)>& fill);
void Close(wxFrame* frame);

}  // namespace wxtest
