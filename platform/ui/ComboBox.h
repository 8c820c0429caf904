#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

// A drop-down list of texts with one selection (-1: none).
class ComboBox : public Observable {
public:
    // Inserts at index (appends for -1 or an index past the end); returns where it went.
    int InsertString(int index, const std::string& text);
    void ResetContent();
    int GetCount() const;
    std::string GetLBText(int index) const;
    int GetCurSel() const;
    // Selects without telling the owner, as a program's own selection does; out of range: none.
    void SetCurSel(int index);

    // The owner's selection-change handler, called on the thread that raises the notification.
    void OnSelectionChange(std::function<void(int selection)> handler);
    // The user picked an entry: select it and notify the owner.
    void SelectByUser(int index);
    // Sends the owner the selection-change notification for the current selection.
    void NotifySelectionChange();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
    int selection_ = -1;
    std::function<void(int)> handler_;
};

}  // namespace ui
