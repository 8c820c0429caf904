#pragma once

#include <wx/grid.h>

#include <memory>

#include "platform/ui/ResultGrid.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A wxGrid over a result grid model: the model's first row gives the column labels, its cells and
// colours are read when drawn, and its topmost row is scrolled to. Clicks and double-clicks go to the
// model.
class ResultGridView : public wxGrid {
public:
    ResultGridView(wxWindow* parent, ui::ResultGrid& grid, const wxPoint& position, const wxSize& size);

private:
    void Sync();
    ui::ResultGrid& grid_;
    int shownRows_ = 0;
    int shownTopRow_ = -1;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
