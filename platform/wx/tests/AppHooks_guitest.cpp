// The wx loop as the dispatcher's user-interface thread: a wait that serves it (Dispatcher::Serve) runs the
// queued work, the queued calls that bring the views up to date, and the repaints of the windows.

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "platform/ui/Dispatcher.h"
#include "platform/wx/AppHooks.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

TEST(AppHooksTest, AWaitServingTheUiThreadRunsWorkAndQueuedCallsAndRepaints) {
    wxPanel* panel = nullptr;
    wxFrame* frame = wxtest::ShowFrame([&](wxFrame* window, wxSizer* column) {
        panel = new wxPanel(window, wxID_ANY, wxDefaultPosition, wxSize(200, 200));
        column->Add(panel, 1, wxEXPAND);
    });
    int paints = 0;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(panel);
        ++paints;
    });

    ui::Dispatcher dispatcher;
    bool work = false, call = false;
    wxGUIEventLoop loop;
    {
        wxEventLoopActivator running(&loop);
        wxui::InstallAppHooks(*wxTheApp, dispatcher);
        dispatcher.Post([&] { work = true; });
        wxTheApp->CallAfter([&] { call = true; });
        panel->Refresh();
        const int before = paints;
        // The display paints when it gets round to it; a few seconds at most.
        for (int slice = 0; slice < 1000 && paints == before; ++slice) {
            dispatcher.Serve();
            wxMilliSleep(5);
        }
        EXPECT_GT(paints, before);
        wxui::RemoveAppHooks(dispatcher);
    }
    EXPECT_TRUE(work);
    EXPECT_TRUE(call);
    wxtest::Close(frame);
}

}  // namespace
