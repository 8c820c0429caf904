#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Picture.h"

namespace ui {

// One thing a person does in a window, as given by --ui "ACTION" or a line of --ui-script FILE:
//   press TARGET            press a button or run a command
//   set TARGET VALUE...     set a control's text or a property to the rest of the line
//   select TARGET ENTRY...  select an entry of a list or combo box
//   click TARGET X Y [left|right]
//                           click a picture at client pixel (X, Y), y from the top (left by default)
//   wait CONDITION          wait until the program is in that state (e.g. "idle")
//   close                   close the window, as its close box does
// TARGET is a control id or a text (quoted with "..." when it holds blanks).
struct UiAction {
    enum class Verb { Press, Set, Select, Click, Wait, Close };
    Verb verb = Verb::Close;
    std::string target;
    std::string value;
    int x = 0, y = 0;  // click
    MouseButton button = MouseButton::Left;
};

// Nothing, with the reason in error, for a line that is not an action.
std::optional<UiAction> ParseUiAction(std::string_view line, std::string* error);

// The actions of a script, one a line; blank lines and lines starting with '#' are skipped. The script is
// read only when it is a regular file of at most a megabyte; the error says why another is refused.
std::optional<std::vector<UiAction>> ReadUiScript(const std::filesystem::path& path, std::string* error);

// What a window offers to the actions; each returns false, with a reason, when it cannot comply.
class UiActionTarget {
public:
    virtual ~UiActionTarget() = default;
    virtual bool Press(const std::string& target, std::string* error) = 0;
    virtual bool Set(const std::string& target, const std::string& value, std::string* error) = 0;
    virtual bool Select(const std::string& target, const std::string& entry, std::string* error) = 0;
    // Windows without pictures or states to wait for keep these, which refuse.
    virtual bool Click(const std::string& target, int x, int y, MouseButton button, std::string* error);
    virtual bool Wait(const std::string& condition, std::string* error);
    virtual void Close() = 0;
};

// Performs one action; false, with the reason in error, when it failed.
bool RunUiAction(const UiAction& action, UiActionTarget& target, std::string* error);
// Performs the actions in order and stops at the first that fails (its reason in error).
bool RunUiActions(const std::vector<UiAction>& actions, UiActionTarget& target, std::string* error);

}  // namespace ui
