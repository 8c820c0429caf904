#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

enum class ControlKind { Edit, Button, Static };

struct DialogControl {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
};

// The child controls of a dialog by id: edits, buttons and statics with their texts, and the
// handlers of button clicks.
class DialogControls : public Observable {
public:
    void Add(int id, ControlKind kind, std::string text);
    // False for an id the dialog does not have.
    bool SetText(int id, const std::string& text);
    std::optional<std::string> GetText(int id) const;
    std::vector<DialogControl> GetControls() const;

    // The id of the control whose text is `text`, ignoring the '&' of mnemonics and case.
    std::optional<int> FindByText(std::string_view text) const;

    void OnClicked(int id, std::function<void()> handler);
    // A user pressed button id: its handler runs on the calling thread. False when id is not a button.
    bool Click(int id);

private:
    mutable std::mutex mutex_;
    std::vector<DialogControl> controls_;
    std::map<int, std::function<void()>> clicked_;
};

}  // namespace ui
