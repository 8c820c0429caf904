#include "platform/ui/DialogControls.h"

#include <algorithm>

#include "platform/ui/LabelText.h"

namespace ui {

void DialogControls::Add(int id, ControlKind kind, std::string text) {
    {
        std::lock_guard lock(mutex_);
        controls_.push_back({id, kind, std::move(text)});
    }
    Notify();
}

bool DialogControls::SetText(int id, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        auto control = std::find_if(controls_.begin(), controls_.end(), [id](auto& c) { return c.id == id; });
        if (control == controls_.end()) return false;
        if (control->text == text) return true;
        control->text = text;
    }
    Notify();
    return true;
}

std::optional<std::string> DialogControls::GetText(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& control : controls_) {
        if (control.id == id) return control.text;
    }
    return std::nullopt;
}

std::vector<DialogControl> DialogControls::GetControls() const {
    std::lock_guard lock(mutex_);
    return controls_;
}

std::optional<int> DialogControls::FindByText(std::string_view text) const {
    const std::string wanted = PlainLabel(text);
    std::lock_guard lock(mutex_);
    for (const auto& control : controls_) {
        if (PlainLabel(control.text) == wanted) return control.id;
    }
    return std::nullopt;
}

void DialogControls::OnClicked(int id, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    clicked_[id] = std::move(handler);
}

bool DialogControls::Click(int id) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        bool isButton = std::any_of(controls_.begin(), controls_.end(),
                                    [id](auto& c) { return c.id == id && c.kind == ControlKind::Button; });
        if (!isButton) return false;
        if (auto found = clicked_.find(id); found != clicked_.end()) handler = found->second;
    }
    if (handler) handler();
    return true;
}

}  // namespace ui
