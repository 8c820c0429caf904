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

private:
    mutable std::mutex mutex_;
    std::vector<ListRow> rows_;
    int selection_ = -1;
};

}  // namespace ui
