#pragma once

#include <mutex>
#include <string>

#include "platform/ui/Observable.h"

namespace ui {

// The text of a window's title bar.
class WindowTitle : public Observable {
public:
    std::string Get() const;
    // Notifies only when the text changed.
    void Set(const std::string& text);

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace ui
