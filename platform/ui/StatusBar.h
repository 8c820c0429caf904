#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

// One pane of a status bar; extended panes sit at its right end.
struct StatusPane {
    int id = 0;
    std::string text;
    bool extended = false;
};

// A status bar: panes by id with their texts, in the order they were added.
class StatusBar : public Observable {
public:
    void AddElement(int id, std::string text);
    void AddExtendedElement(int id, std::string text);
    std::vector<StatusPane> GetPanes() const;
    std::optional<std::string> GetPaneText(int id) const;
    // False for an id the bar does not have.
    bool SetPaneText(int id, const std::string& text);

private:
    void Add(StatusPane pane);

    mutable std::mutex mutex_;
    std::vector<StatusPane> panes_;
};

}  // namespace ui
