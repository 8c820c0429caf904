#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

enum class ControlKind { Edit, Button, Static, CheckBox, RadioButton, UpDown };

struct DialogControl {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool checked = false;  // check boxes and radio buttons
    int group = 0;         // radio buttons of one group exclude each other
};

// The child controls of a dialog by id: edits, buttons, statics, check boxes, radio buttons and up-down
// controls with their texts and check states, and the handlers of clicks and up-down steps.
class DialogControls : public Observable {
public:
    void Add(int id, ControlKind kind, std::string text, int group = 0);
    // False for an id the dialog does not have.
    bool SetText(int id, const std::string& text);
    std::optional<std::string> GetText(int id) const;
    std::vector<DialogControl> GetControls() const;

    // The id of the control whose text is `text`, ignoring the '&' of mnemonics and case.
    std::optional<int> FindByText(std::string_view text) const;

    // The check state of a check box or radio button; checking a radio button clears the others of its
    // group. False (nothing) for another control.
    bool SetCheck(int id, bool checked);
    std::optional<bool> GetCheck(int id) const;

    void OnClicked(int id, std::function<void()> handler);
    // A user pressed button id, or clicked check box id (which toggles it) or radio button id (which checks
    // it): the handler runs on the calling thread. False for any other control.
    bool Click(int id);

    void OnDeltaPos(int id, std::function<void(int delta)> handler);
    // A user stepped up-down control id by delta (+1 or -1 from its arrows): its handler runs on the calling
    // thread. False when id is not an up-down control.
    bool DeltaPos(int id, int delta);

private:
    mutable std::mutex mutex_;
    std::vector<DialogControl> controls_;
    std::map<int, std::function<void()>> clicked_;
    std::map<int, std::function<void(int)>> deltaPos_;
};

}  // namespace ui
