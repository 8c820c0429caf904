#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/UiActions.h"
#include "talmera4/console/MainFrame.h"

// What a person does in the main frame, as scripted actions:
//   press ID | "Panel/Label"          a ribbon command ("Style/Windows 7" for a menu's item)
//   set ID | "Panel/Label" TEXT        a ribbon edit's text
//   set "Module/Property" VALUE        a property of a module, as edited in the property pane (the module is
//                                      chosen in the function combo box first); "Module/Group/Property" where
//                                      a name repeats
//   select 101 | "Function Property" MODULE   the function combo box, by name or index
//   click 1001 | 1000 X Y [right]      the image window or the power-spectrum window
//   wait idle                          until no module worker, acquire sequencer or defocus thread runs
//   close                              the program's close
class FrameActions : public ui::UiActionTarget {
public:
    FrameActions(CMainFrame& frame, std::function<void()> close) : frame_(frame), close_(std::move(close)) {}

    bool Press(const std::string& target, std::string* error) override;
    bool Set(const std::string& target, const std::string& value, std::string* error) override;
    bool Select(const std::string& target, const std::string& entry, std::string* error) override;
    bool Click(const std::string& target, int x, int y, ui::MouseButton button, std::string* error) override;
    bool Wait(const std::string& condition, std::string* error) override;
    void Close() override { close_(); }

private:
    std::optional<ui::RibbonElement> FindElement(const std::string& target) const;
    bool SetProperty(const std::string& target, const std::string& value, std::string* error);
    bool SelectModule(const std::string& name, std::string* error);

    CMainFrame& frame_;
    std::function<void()> close_;
};
