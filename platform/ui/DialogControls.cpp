/*
 * Keeps a dialog's controls in insertion order, with their text and check state, and the click and
 * up-down handlers keyed by id, all under mutex_. Changes call Notify after the lock is released,
 * and only when something changed. Click and DeltaPos copy the handler under the lock and run it
 * afterwards, so a handler can read or change the controls.
 */
#include "platform/ui/DialogControls.h"

#include <algorithm>

#include "platform/ui/LabelText.h"

namespace ui {

void DialogControls::Add(int id, ControlKind kind, std::string text, int group) {
    {
        std::lock_guard lock(mutex_);
        // Ids are not checked for repeats. A new control starts unchecked.
        controls_.push_back({id, kind, std::move(text), false, group});
    }
    Notify();
}

bool DialogControls::SetText(int id, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        auto control = std::find_if(controls_.begin(), controls_.end(), [id](auto& c) { return c.id == id; });
        if (control == controls_.end()) return false;
        // When the text is the same, this returns true without a Notify, so observers see no
        // change.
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
    // The target is normalised once, outside the lock. Each control's text goes through the same
    // PlainLabel, and the first match wins.
    const std::string wanted = PlainLabel(text);
    std::lock_guard lock(mutex_);
    for (const auto& control : controls_) {
        if (PlainLabel(control.text) == wanted) return control.id;
    }
    return std::nullopt;
}

bool DialogControls::SetCheck(int id, bool checked) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        auto control = std::find_if(controls_.begin(), controls_.end(), [id](auto& c) { return c.id == id; });
        if (control == controls_.end() ||
            (control->kind != ControlKind::CheckBox && control->kind != ControlKind::RadioButton)) {
            return false;
        }
        // Checking a radio button unchecks every other checked radio button with the same group
        // number. Unchecking one leaves the group alone, so a group can end with none checked.
        if (control->kind == ControlKind::RadioButton && checked) {
            for (auto& other : controls_) {
                if (other.kind == ControlKind::RadioButton && other.group == control->group &&
                    other.id != id && other.checked) {
                    other.checked = false;
                    changed = true;
                }
            }
        }
        // changed covers both the group and this control, so checking a box that is already
        // checked gives no Notify but still returns true.
        changed = changed || control->checked != checked;
        control->checked = checked;
    }
    if (changed) Notify();
    return true;
}

std::optional<bool> DialogControls::GetCheck(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& control : controls_) {
        if (control.id == id &&
            (control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton)) {
            return control.checked;
        }
    }
    return std::nullopt;
}

void DialogControls::OnClicked(int id, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    clicked_[id] = std::move(handler);
}

bool DialogControls::Click(int id) {
    std::function<void()> handler;
    std::optional<ControlKind> kind;
    bool checked = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& control : controls_) {
            if (control.id == id) {
                kind = control.kind;
                checked = control.checked;
            }
        }
        // An unknown id leaves kind empty, which also fails this test. Edits, statics and up-down
        // controls return false here too.
        if (kind != ControlKind::Button && kind != ControlKind::CheckBox && kind != ControlKind::RadioButton)
            return false;
        if (auto found = clicked_.find(id); found != clicked_.end()) handler = found->second;
    }
    // SetCheck runs after the lock is released because it takes mutex_ itself. The handler runs
    // after it and so reads the new check state.
    if (kind == ControlKind::CheckBox) SetCheck(id, !checked);
    if (kind == ControlKind::RadioButton) SetCheck(id, true);
    if (handler) handler();
    return true;
}

void DialogControls::OnDeltaPos(int id, std::function<void(int)> handler) {
    std::lock_guard lock(mutex_);
    deltaPos_[id] = std::move(handler);
}

bool DialogControls::DeltaPos(int id, int delta) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(mutex_);
        bool isUpDown = std::any_of(controls_.begin(), controls_.end(),
                                    [id](auto& c) { return c.id == id && c.kind == ControlKind::UpDown; });
        if (!isUpDown) return false;
        if (auto found = deltaPos_.find(id); found != deltaPos_.end()) handler = found->second;
    }
    // Without a handler the step is still accepted and true is returned.
    if (handler) handler(delta);
    return true;
}

}  // namespace ui
