#pragma once

#include <string>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

// Named tabs with one in front (-1 before the first tab is added).
class TabControl : public Observable {
public:
    int AddTab(const std::string& name);
    int GetTabCount() const;
    std::string GetTabName(int index) const;
    void SetActiveTab(int index);
    int GetActiveTab() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
    int active_ = -1;
};

}  // namespace ui
