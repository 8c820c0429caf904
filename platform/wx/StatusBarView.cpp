/*
 * Mirrors a status-bar model in a wxStatusBar. Sync rebuilds the fields, widths and texts from the
 * model's panes, and RefreshLater is given Sync as the call to make later, while the constructor
 * calls it once to fill the bar at creation.
 */
#include "platform/wx/StatusBarView.h"

#include <algorithm>
#include <vector>

namespace wxui {

namespace {

constexpr int kTextMargin = 24, kMinimumWidth = 60;
// No size grip: it would cover the text of the pane at the right end.
constexpr long kStyle = wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE;

}  // namespace

StatusBarView::StatusBarView(wxWindow* parent, ui::StatusBar& model)
    : wxStatusBar(parent, wxID_ANY, kStyle), model_(model) {
    refresh_ = std::make_unique<RefreshLater>(this, model_, [this] { Sync(); });
    Sync();
}

void StatusBarView::Sync() {
    std::vector<wxString> texts;
    std::vector<int> widths;
    auto add = [&](const wxString& text, int width) {
        texts.push_back(text);
        widths.push_back(width);
    };
    const std::vector<ui::StatusPane> panes = model_.GetPanes();
    // Two passes: plain panes first, then a -1 field that stretches over the free space, then the
    // extended panes, which therefore end up at the right. For panes A, B (extended) and C the
    // fields are A, C, the stretch field, then B.
    for (bool extended : {false, true}) {
        for (const auto& pane : panes) {
            if (pane.extended != extended) continue;
            const wxString text = wxString::FromUTF8(pane.text);
            // Text extent plus a margin of 24, but never under 60: text 20 pixels wide gives
            // max(60, 44) = 60, and text 100 wide gives 124.
            add(text, std::max(kMinimumWidth, GetTextExtent(text).x + kTextMargin));
        }
        if (!extended) add(wxString(), -1);
    }
    // The count and each text are set only when they differ from what the bar holds, which avoids
    // redundant updates when little has changed.
    if (GetFieldsCount() != static_cast<int>(texts.size())) SetFieldsCount(static_cast<int>(texts.size()));
    SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    for (size_t i = 0; i < texts.size(); ++i) {
        if (GetStatusText(static_cast<int>(i)) != texts[i]) SetStatusText(texts[i], static_cast<int>(i));
    }
}

}  // namespace wxui
