#pragma once

#include <string>

#include "platform/ui/TabControl.h"
#include "talmera4/console/MultiLineListBox.h"
#include "talmera4/core/Log.h"

// One log list; its Copy and Clear commands only say so in a message box.
class COutputList : public CMultiLineListBox {
public:
    static constexpr int ID_EDIT_CLEAR = 57632;
    static constexpr int ID_EDIT_COPY = 57634;
    void OnEditCopy();
    void OnEditClear();
};

// The docking pane "Log Window": tabs "Result", "SettingChange" and "Error" over three lists.
// A log call appends under the list's lock and returns; views redraw later, so workers never
// wait for the user-interface thread.
class COutputWnd final : public ILog {
public:
    static constexpr COLORREF kResultColour = 0xFF0000;         // blue
    static constexpr COLORREF kSettingChangeColour = 0x000000;  // black
    static constexpr COLORREF kErrorColour = 0x0000FF;          // red
    static constexpr COLORREF kEvenRowBackground = 0xACF6EC;    // the list held an even count before
    static constexpr COLORREF kOddRowBackground = 0xFFFFFF;
    static constexpr int WM_USER = 0x400;
    static constexpr int kTabMessageFirst = WM_USER + 10;  // + tab index: bring that tab to the front

    // echo: also print every row to standard output, as the program does headless.
    explicit COutputWnd(bool echo = false) : echo_(echo) {}

    // The pane's creation: the three tabs in order, then "Welcome!" on each list, Error last.
    void Create();

    void LogResult(const char* text) override;
    void LogSettingChange(const char* text) override;
    void LogError(const char* text) override;

    // The pane's private messages WM_USER+10..12 activate tab 0..2.
    void OnTabMessage(int message);

    ui::TabControl Tabs;
    COutputList Result;
    COutputList SettingChange;
    COutputList Error;

private:
    void Log(COutputList& list, int tab, const char* channel, const char* text, COLORREF colour);
    const bool echo_;
};
