#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Colour.h"
#include "platform/ui/Observable.h"

namespace ui {

struct ListRow {
    std::string text;
    Colour textColour = 0;
    Colour backColour = 0xFFFFFF;
};

// How a row is painted: the owner-drawn rule of the system's log lists. A selected row is drawn
// inverted (filled with its text colour, text in its back colour) with a focus rectangle.
struct RowPaint {
    std::string text;
    Colour fill = 0;
    Colour ink = 0;
    bool focus = false;
};

// Fixed look of a list: row height, background behind the rows, left indent of the text.
struct ListLook {
    int rowHeight = 17;
    Colour background = 0xFFFFFF;
    int textLeft = 5;
};

// A list of coloured text rows with one selected row (-1: none). Rows are only ever added.
class ColorListBox : public Observable {
public:
    // Appends the row that make builds from the count of rows before it, and selects it when
    // asked, as one step that no other append can interleave with. Returns the new row's index.
    int Append(const std::function<ListRow(int countBefore)>& make, bool select);
    int AddRow(const ListRow& row);
    int GetCount() const;
    std::optional<ListRow> GetRow(int index) const;
    int GetCurSel() const;
    void SetCurSel(int index);
    // Nothing for an index outside the rows.
    std::optional<RowPaint> PaintRow(int index) const;
    void SetLook(const ListLook& look);
    ListLook GetLook() const;

private:
    mutable std::mutex mutex_;
    std::vector<ListRow> rows_;
    int selection_ = -1;
    ListLook look_;
};

}  // namespace ui
