/*
 * Tests COutputWnd, a pane whose three tabs (Result, SettingChange, Error) are each backed by a
 * COutputList with a row Model. LogResult, LogSettingChange and LogError append a row in that
 * list's own text colour, alternate the list's background, select the new row and bring its tab to
 * the front. AddColoredString appends without selecting. Create must run first: it adds the
 * Welcome row that each list starts with and leaves the Error tab active. One test logs from many
 * threads while the user-interface thread blocks, and checks that no row is lost and that every
 * change posts one redraw.
 */
#include "talmera4/console/OutputWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Dispatcher.h"
#include "platform/win/Event.h"
#include "platform/win/MessageBox.h"

namespace {

// Row backgrounds: the Welcome row at index 0 is green, so within each list even indices are green
// and odd ones white.
constexpr COLORREF kGreenRow = 0xACF6EC, kWhiteRow = 0xFFFFFF;

// Maps a tab index to its list: 0 Result, 1 SettingChange, any other value Error.
COutputList& ListOf(COutputWnd& pane, int tab) {
    return tab == 0 ? pane.Result : tab == 1 ? pane.SettingChange : pane.Error;
}

TEST(OutputWnd, CreationLeavesOneWelcomeRowPerListAndTheErrorTabInFront) {
    COutputWnd pane;
    pane.Create();
    EXPECT_EQ(pane.Tabs.GetTabCount(), 3);
    EXPECT_EQ(pane.Tabs.GetTabName(0), "Result");
    EXPECT_EQ(pane.Tabs.GetTabName(1), "SettingChange");
    EXPECT_EQ(pane.Tabs.GetTabName(2), "Error");
    EXPECT_EQ(pane.Tabs.GetActiveTab(), 2);
    // Each list's text colour, indexed by tab; the next test uses the same table.
    const COLORREF colours[] = {0xFF0000, 0x000000, 0x0000FF};
    for (int tab = 0; tab < 3; ++tab) {
        auto& list = ListOf(pane, tab).Model;
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list.GetRow(0)->text, "Welcome!");
        EXPECT_EQ(list.GetRow(0)->textColour, colours[tab]);
        EXPECT_EQ(list.GetRow(0)->backColour, kGreenRow);
        EXPECT_EQ(list.GetCurSel(), 0);
        EXPECT_EQ(list.GetLook().rowHeight, 17);
        EXPECT_EQ(list.GetLook().background, 0xECFFECu);
    }
}

TEST(OutputWnd, MixedSequencesGiveColoursBackgroundsSelectionAndActiveTab) {
    struct Step {
        int tab;
        const char* text;
        int expectedIndex;
        COLORREF expectedBack;
    };
    // Backgrounds alternate per list, independent of the others.
    const Step steps[] = {
        {0, "a", 1, kWhiteRow}, {0, "b", 2, kGreenRow}, {1, "c", 1, kWhiteRow}, {0, nullptr, 3, kWhiteRow},
        {2, "e", 1, kWhiteRow}, {1, "", 2, kGreenRow},  {1, "g", 3, kWhiteRow}, {2, "h", 2, kGreenRow},
    };
    const COLORREF colours[] = {0xFF0000, 0x000000, 0x0000FF};
    COutputWnd pane;
    pane.Create();
    // Worked trace: tab 0 gets "a" at index 1 (white) and "b" at 2 (green), while tab 1's first
    // row "c" is again index 1 and white, because each list alternates on its own count.
    for (const auto& step : steps) {
        if (step.tab == 0) pane.LogResult(step.text);
        if (step.tab == 1) pane.LogSettingChange(step.text);
        if (step.tab == 2) pane.LogError(step.text);
        auto& list = ListOf(pane, step.tab).Model;
        auto row = list.GetRow(step.expectedIndex);
        ASSERT_TRUE(row) << step.expectedIndex;
        // A nullptr text is stored as an empty row.
        EXPECT_EQ(row->text, step.text ? step.text : "");
        EXPECT_EQ(row->textColour, colours[step.tab]);
        EXPECT_EQ(row->backColour, step.expectedBack) << step.expectedIndex;
        EXPECT_EQ(list.GetCurSel(), step.expectedIndex);
        EXPECT_EQ(list.GetCount(), step.expectedIndex + 1);
        EXPECT_EQ(pane.Tabs.GetActiveTab(), step.tab);
        // The selected newest row is painted with its colours swapped: the fill is the text colour
        // and the ink is the row's background.
        auto paint = list.PaintRow(step.expectedIndex);
        EXPECT_EQ(paint->fill, colours[step.tab]);  // newest row selected: drawn inverted
        EXPECT_EQ(paint->ink, step.expectedBack);
        EXPECT_TRUE(paint->focus);
    }
}

TEST(OutputWnd, AddColoredStringAppendsWithoutSelecting) {
    COutputWnd pane;
    pane.Create();
    // Appended as row 1 with empty text and the given colours, while the selection stays on the
    // Welcome row.
    pane.Result.AddColoredString(nullptr, 0x123456, 0x654321);
    EXPECT_EQ(pane.Result.Model.GetRow(1)->text, "");
    EXPECT_EQ(pane.Result.Model.GetRow(1)->textColour, 0x123456u);
    EXPECT_EQ(pane.Result.Model.GetRow(1)->backColour, 0x654321u);
    EXPECT_EQ(pane.Result.Model.GetCurSel(), 0);
}

TEST(OutputWnd, ManyThreadsLogWhileTheUiThreadIsBusyWaiting) {
    COutputWnd pane;
    pane.Create();
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    // A view schedules a redraw for every change, as the windowed program does.
    std::atomic<int> redraws{0};
    // Every model change posts a redraw to the dispatcher bound to this thread; nothing runs them
    // until RunPending, so they queue while the test thread blocks.
    pane.Result.Model.Watch([&] { dispatcher.Post([&] { ++redraws; }); });

    // 8 × 1000 = 8000 logged rows, plus the Welcome row, gives 8001.
    constexpr int kThreads = 8, kRows = 1000;
    win::Event allDone(win::EventReset::Manual);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRows; ++i) pane.LogResult(("worker " + std::to_string(t)).c_str());
            // The atomic increment lets exactly one worker, the last, see kThreads and set the
            // manual-reset event.
            if (++finished == kThreads) allDone.Set();
        });
    }
    // The user-interface thread blocks without dispatching, as a wait for a worker does.
    ASSERT_TRUE(allDone.Wait(win::kInfinite));
    // Joined only after the wait, so every worker has returned before the list is read.
    for (auto& w : workers) w.join();

    auto& list = pane.Result.Model;
    ASSERT_EQ(list.GetCount(), kThreads * kRows + 1);
    for (int i = 0; i < list.GetCount(); ++i) {
        // Alternation holds even with rows from interleaved threads: row i is green when i is
        // even.
        ASSERT_EQ(list.GetRow(i)->backColour, i % 2 ? kWhiteRow : kGreenRow) << i;
    }
    EXPECT_EQ(list.GetCurSel(), kThreads * kRows);
    // Exactly one redraw is posted per logged row; the Welcome row came before Watch and posted
    // none.
    EXPECT_EQ(dispatcher.RunPending(), static_cast<size_t>(kThreads * kRows));
    EXPECT_EQ(redraws, kThreads * kRows);
}

TEST(OutputWnd, CopyAndClearOnlyShowAMessage) {
    COutputWnd pane;
    pane.Create();
    win::MessageBoxRecorder recorder;
    // Each call shows one message box and leaves the list holding only its Welcome row.
    pane.Error.OnEditCopy();
    pane.Error.OnEditClear();
    ASSERT_EQ(recorder.Shown().size(), 2u);
    EXPECT_EQ(recorder.Shown()[0].text, "Copy output");
    EXPECT_EQ(recorder.Shown()[1].text, "Clear output");
    EXPECT_EQ(pane.Error.Model.GetCount(), 1);
}

TEST(OutputWnd, TabMessagesActivateTheirTab) {
    COutputWnd pane;
    pane.Create();
    // Each of these two messages activates its own tab: the first tab 0, the second tab 1.
    pane.OnTabMessage(1034);
    EXPECT_EQ(pane.Tabs.GetActiveTab(), 0);
    pane.OnTabMessage(1035);
    EXPECT_EQ(pane.Tabs.GetActiveTab(), 1);
}

}  // namespace
