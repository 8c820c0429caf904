/*
 * Routes each of the three log calls to its own list, tab index, channel name and text colour.
 * Each row gets a background that alternates with the list's length, brings its tab to the front
 * and, when echoing, is also printed with its channel name. Copy and Clear only show a message
 * box.
 */
#include "talmera4/console/OutputWnd.h"

#include <cstdio>

#include "platform/win/MessageBox.h"

void COutputList::OnEditCopy() {
    win::MessageBox("Copy output");
}
void COutputList::OnEditClear() {
    win::MessageBox("Clear output");
}

void COutputWnd::Create() {
    Tabs.AddTab("Result");
    Tabs.AddTab("SettingChange");
    Tabs.AddTab("Error");
    LogResult("Welcome!");
    LogSettingChange("Welcome!");
    LogError("Welcome!");
}

void COutputWnd::LogResult(const char* text) {
    Log(Result, 0, "Result", text, kResultColour);
}
void COutputWnd::LogSettingChange(const char* text) {
    Log(SettingChange, 1, "SettingChange", text, kSettingChangeColour);
}
void COutputWnd::LogError(const char* text) {
    Log(Error, 2, "Error", text, kErrorColour);
}

void COutputWnd::Log(COutputList& list, int tab, const char* channel, const char* text, COLORREF colour) {
    std::string row = text ? text : "";
    // Count, append and select as one step, so concurrent calls keep the backgrounds alternating.
    list.Model.Append(
        [&](int countBefore) {
            // For example, a list that held 3 rows gets the odd background, white, and one that
            // held 0 or 2 rows gets 0xACF6EC.
            return ui::ListRow{row, colour, countBefore % 2 ? kOddRowBackground : kEvenRowBackground};
        },
        true);
    // Uses the same handler as the pane's private messages, so tab 2 becomes kTabMessageFirst + 2
    // and activates Error.
    OnTabMessage(kTabMessageFirst + tab);
    if (echo_) std::printf("%s: %s\n", channel, row.c_str());
}

void COutputWnd::OnTabMessage(int message) {
    Tabs.SetActiveTab(message - kTabMessageFirst);
}
