#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/ui/CheckTree.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/PopupMenu.h"
#include "talmera4/console/Procedure.h"

class CAutomation;

// The docking pane "Procedure": the procedures in a combo box (control 103) over the steps of the selected
// one in a check-box tree (control 105), whose boxes are the steps' enabled flags; a click on a module step
// shows its module's properties; the context menu reloads the procedure file. User-interface thread only.
class CProcedurePane {
public:
    static constexpr int kPaneId = 107;
    static constexpr int kComboId = 103;
    static constexpr int kTreeId = 105;
    static constexpr int ID_PROCEDURE_RELOAD = 1044;

    explicit CProcedurePane(CAutomation& automation);
    ~CProcedurePane();

    // "None" in the combo box, the tree's and the combo's handlers, the context menu "Reload".
    void Create();
    // The combo box refilled from ProcedureList ("%02d name"), entry 0 selected and shown; nothing when the
    // list is empty.
    void FillProcedureList();
    // Rebuilds the tree: the three lists' top items, each with one item per step.
    void ShowProcedure(const ProcedureDefinition& procedure);

    void OnSelectionChange(int selection);
    void OnTreeClick(ui::TreeItem item, bool onCheckBox);
    void OnTreeCheck(ui::TreeItem item, bool checked);
    void OnReload();

    // Selects the combo entry with this text as a person does; false when there is none.
    bool SelectProcedure(std::string_view text);

    ui::ComboBox Combo;
    ui::CheckTree Tree;
    ui::PopupMenu ContextMenu;
    // A check box changed a step since the procedures were loaded.
    bool EnabledChanged = false;

private:
    struct ShownStep {
        ui::TreeItem item;
        int list;
        size_t index;
    };
    // The step of the selected procedure behind a tree item; null for the top items and stale items.
    ProcedureStep* StepOf(ui::TreeItem item);

    CAutomation& automation_;
    std::vector<ShownStep> shownSteps_;
};
