/*
 * Connects the module context's function combo box to its property grid: a selection makes the
 * module at that index current and shows its properties, and an edit applies the shown module's
 * properties and logs the change.
 */
#include "talmera4/console/FuncPropertyPane.h"

#include "talmera4/core/Function.h"

// The handlers capture this, so they are cleared before this object goes away.
CFuncPropertyPane::~CFuncPropertyPane() {
    context_.FunctionCombo.OnSelectionChange(nullptr);
    context_.PropertyGrid.OnPropertyChanged(nullptr);
}

void CFuncPropertyPane::Create() {
    context_.FunctionCombo.ResetContent();
    context_.FunctionCombo.OnSelectionChange([this](int selection) { OnSelectionChange(selection); });
    context_.PropertyGrid.OnPropertyChanged([this](int, int) { OnPropertyChanged(); });
}

void CFuncPropertyPane::OnSelectionChange(int selection) {
    // An index outside FunctionTable, such as -1, leaves CurrentFunction unchanged; a null entry
    // becomes current, and edits are then ignored.
    if (selection < 0 || selection >= kFunctionTableSize) return;
    CFunction* module = context_.FunctionTable[selection];
    context_.CurrentFunction = module;
    if (module) module->ShowProperties();
}

void CFuncPropertyPane::OnPropertyChanged() {
    CFunction* module = context_.CurrentFunction;
    if (!module) return;
    module->ApplyProperties();
    context_.Log->LogSettingChangeF("One Property of \" %s \" is changed.", module->Name);
}
