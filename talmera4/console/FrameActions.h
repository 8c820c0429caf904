/*
 * Declares FrameActions, the main frame's implementation of ui::UiActionTarget for --ui scripts,
 * with kHelp as the list of target forms it accepts. Each action resolves its target against a
 * CMainFrame that it holds by reference, and Close hands the program's close to the function given
 * at construction.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/UiActions.h"
#include "talmera4/console/MainFrame.h"

// What a person does in the main frame, as scripted actions (kHelp).
class FrameActions : public ui::UiActionTarget {
public:
    // The forms listed here are the ones the member functions parse; a new target form needs both
    // the code and this text.
    static constexpr const char* kHelp =
        "Targets of --ui in the main frame:\n"
        "  press ID | \"Panel/Label\"           a ribbon command (\"Style/Windows 7\" for a menu's item)\n"
        "  set ID | \"Panel/Label\" TEXT        a ribbon edit's text\n"
        "  set \"Module/Property\" VALUE        a module's property as the property pane edits it;\n"
        "                                     \"Module/Group/Property\" where a name repeats\n"
        "  select 101 MODULE                  the function combo box, by name or index\n"
        "  select 103 ENTRY                   the procedure combo box, by its text (\"00 Grid\") or index\n"
        "  press \"105/List/Step\"              ticks or unticks a step of the procedure tree\n"
        "                                     (\"105/Exposure/EM Camera\"; the first of equal labels)\n"
        "  select 105 \"List/Step\"             clicks a step: its module's properties are shown\n"
        "  press 1044                         the procedure pane's Reload\n"
        "  click 1001 | 1000 X Y [right]      the image window or the power-spectrum window\n"
        "  wait idle                          until no procedure, module worker, acquire sequencer,\n"
        "                                     defocus thread or stage move runs (the live view may,\n"
        "                                     and a procedure paused between steps waits for Resume)\n"
        "  close                              the program's close\n";

    // The frame is only referenced and must outlive this object; close is moved in and called on
    // each Close.
    FrameActions(CMainFrame& frame, std::function<void()> close) : frame_(frame), close_(std::move(close)) {}

    bool Press(const std::string& target, std::string* error) override;
    bool Set(const std::string& target, const std::string& value, std::string* error) override;
    bool Select(const std::string& target, const std::string& given, std::string* error) override;
    bool Click(const std::string& target, int x, int y, ui::MouseButton button, std::string* error) override;
    bool Wait(const std::string& condition, std::string* error) override;
    // Called without a check, so the function given to the constructor must not be empty.
    void Close() override { close_(); }

private:
    // An integer target by id, any other text as a "Panel/Label" path.
    std::optional<ui::RibbonElement> FindElement(const std::string& target) const;
    // "Module/Property" or "Module/Group/Property": the module is selected in the combo box first,
    // then the grid is searched.
    bool SetProperty(const std::string& target, const std::string& value, std::string* error);
    bool SelectModule(const std::string& name, std::string* error);
    bool SelectProcedure(const std::string& entry, std::string* error);
    // A person's click on the item of the procedure tree at path ("List/Step"), on its check box or on
    // its label.
    bool ClickStep(const std::string& path, bool onCheckBox, std::string* error);

    CMainFrame& frame_;
    std::function<void()> close_;
};
