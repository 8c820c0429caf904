#pragma once

#include <wx/window.h>

#include <atomic>
#include <memory>

#include "platform/ui/Observable.h"

namespace wxui {

// Watches a model for a window and runs the window's sync on the wx loop after changes, at most
// one pending sync at a time however many changes arrive. Unwatches when destroyed.
class RefreshLater {
public:
    template <class Sync>
    RefreshLater(wxWindow* window, ui::Observable& model, Sync sync) : model_(model) {
        auto pending = pending_;
        token_ = model.Watch([window, pending, sync] {
            if (pending->exchange(true)) return;
            window->CallAfter([pending, sync] {
                pending->store(false);
                sync();
            });
        });
    }
    ~RefreshLater() { model_.Unwatch(token_); }
    RefreshLater(const RefreshLater&) = delete;
    RefreshLater& operator=(const RefreshLater&) = delete;

private:
    ui::Observable& model_;
    ui::Observable::Token token_ = 0;
    std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace wxui
