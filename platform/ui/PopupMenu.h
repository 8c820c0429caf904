#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

struct PopupMenuItem {
    int id = 0;
    std::string label;
};

// A context menu: commands by id and label, shown by a view where the person asked for it. The owner's
// command handler runs when a person chooses an item.
class PopupMenu : public Observable {
public:
    void AppendItem(int id, const std::string& label);
    std::vector<PopupMenuItem> GetItems() const;
    // The id of the first item with this label; 0 when none.
    int FindItem(std::string_view label) const;

    // Runs on the thread of the choice, without the menu's lock.
    void OnCommand(std::function<void(int id)> handler);
    // A person chose the item with this id; false when the menu has none.
    bool ChooseByUser(int id);

private:
    mutable std::mutex mutex_;
    std::vector<PopupMenuItem> items_;
    std::function<void(int)> handler_;
};

}  // namespace ui
