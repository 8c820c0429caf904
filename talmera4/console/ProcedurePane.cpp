/*
 * Keeps a combo box of automation_.ProcedureList and a check-box tree of the selected procedure's
 * steps in step with each other. Create wires the handlers. FillProcedureList fills the combo and
 * shows entry 0. A selection change rebuilds the tree through ShowProcedure, which records in
 * shownSteps_ the list and index behind each tree item. Clicks and checks map an item back through
 * StepOf to a step of the combo's current procedure, so the tree has to show that procedure.
 */
#include "talmera4/console/ProcedurePane.h"

#include <algorithm>
#include <cstdio>

#include "talmera4/console/Automation.h"
#include "talmera4/core/Function.h"

CProcedurePane::CProcedurePane(CAutomation& automation) : automation_(automation) {}

CProcedurePane::~CProcedurePane() {
    // Each handler from Create captures this, so clearing them keeps them from calling into a
    // destroyed pane.
    Combo.OnSelectionChange(nullptr);
    Tree.OnClick(nullptr);
    Tree.OnCheck(nullptr);
    ContextMenu.OnCommand(nullptr);
}

void CProcedurePane::Create() {
    Combo.ResetContent();
    Combo.InsertString(0, "None");
    Combo.OnSelectionChange([this](int selection) { OnSelectionChange(selection); });
    Tree.OnClick([this](ui::TreeItem item, bool onCheckBox) { OnTreeClick(item, onCheckBox); });
    Tree.OnCheck([this](ui::TreeItem item, bool checked) { OnTreeCheck(item, checked); });
    ContextMenu.AppendItem(ID_PROCEDURE_RELOAD, "Reload");
    ContextMenu.OnCommand([this](int id) {
        if (id == ID_PROCEDURE_RELOAD) OnReload();
    });
}

void CProcedurePane::FillProcedureList() {
    const auto& list = automation_.ProcedureList;
    if (list.empty()) return;
    // Resetting drops the "None" entry that Create put in.
    Combo.ResetContent();
    for (size_t i = 0; i < list.size(); ++i) {
        char number[32];
        // Each entry is the index padded to two digits, a blank and the name: entry 3 named "Grid"
        // gives "03 Grid". SelectProcedure must be given this full text.
        std::snprintf(number, sizeof number, "%02zu ", i);
        Combo.InsertString(static_cast<int>(i), number + list[i].name);
    }
    Combo.SetCurSel(0);
    ShowProcedure(list[0]);
}

void CProcedurePane::ShowProcedure(const ProcedureDefinition& procedure) {
    Tree.DeleteAllItems();
    // shownSteps_ is cleared along with the tree, so no item left from the old tree maps to a
    // step.
    shownSteps_.clear();
    for (int l = 0; l < kStepLists; ++l) {
        const StepListInfo& info = kStepListInfo[l];
        const ui::TreeItem root = Tree.InsertItem(ui::kNoTreeItem, info.name, info.itemData);
        Tree.SetBold(root, true);
        const auto& steps = procedure.Steps(l);
        for (size_t i = 0; i < steps.size(); ++i) {
            // Item data counts on from the list's root: if the root's data is d, step i gets d + 1
            // + i.
            const ui::TreeItem item = Tree.InsertItem(root, StepLabel(steps[i]), info.itemData + 1 + i);
            Tree.SetCheck(item, steps[i].enabled != 0);
            shownSteps_.push_back({item, l, i});
        }
        Tree.Expand(root);
    }
}

void CProcedurePane::OnSelectionChange(int selection) {
    const auto& list = automation_.ProcedureList;
    if (selection < 0 || static_cast<size_t>(selection) >= list.size()) return;
    ShowProcedure(list[selection]);
}

ProcedureStep* CProcedurePane::StepOf(ui::TreeItem item) {
    auto shown = std::find_if(shownSteps_.begin(), shownSteps_.end(),
                              [&](const ShownStep& s) { return s.item == item; });
    // The stored index is applied to the procedure selected now in the combo, and is checked
    // against that procedure's list below.
    const int selection = Combo.GetCurSel();
    auto& list = automation_.ProcedureList;
    if (shown == shownSteps_.end() || selection < 0 || static_cast<size_t>(selection) >= list.size())
        return nullptr;
    auto& steps = list[selection].Steps(shown->list);
    return shown->index < steps.size() ? &steps[shown->index] : nullptr;
}

void CProcedurePane::OnTreeClick(ui::TreeItem item, bool) {
    const ProcedureStep* step = StepOf(item);
    if (step && step->module) step->module->ShowProperties();
}

void CProcedurePane::OnTreeCheck(ui::TreeItem item, bool checked) {
    Tree.SelectItem(item);
    if (ProcedureStep* step = StepOf(item)) {
        step->enabled = checked ? 1 : 0;
        EnabledChanged = true;
    }
}

void CProcedurePane::OnReload() {
    // The index is taken before the reload, which may change the list. It is reapplied only if
    // both the combo and the new list still have that entry.
    const int selection = Combo.GetCurSel();
    if (!automation_.LoadProcedures()) return;
    const auto& list = automation_.ProcedureList;
    if (selection >= 0 && selection < Combo.GetCount() && static_cast<size_t>(selection) < list.size()) {
        Combo.SetCurSel(selection);
        ShowProcedure(list[selection]);
    }
}

bool CProcedurePane::SelectProcedure(std::string_view text) {
    for (int i = 0; i < Combo.GetCount(); ++i) {
        if (Combo.GetLBText(i) == text) {
            Combo.SelectByUser(i);
            return true;
        }
    }
    return false;
}
