#pragma once

#include "talmera4/core/ModuleContext.h"

// The docking pane "Function Property": the function combo box (control 101) over the property
// grid (control 102), both held in the module context. Choosing a module shows its properties;
// every edit goes back to the module at once and is logged.
class CFuncPropertyPane {
public:
    static constexpr int kComboId = 101;
    static constexpr int kGridId = 102;

    explicit CFuncPropertyPane(ModuleContext& context) : context_(context) {}
    ~CFuncPropertyPane();

    // Empties the combo box and takes over its selection and the grid's change notifications.
    void Create();

    // Combo selection change: the module at that index of FunctionTable shows its properties.
    void OnSelectionChange(int selection);
    // A property of the shown module was edited.
    void OnPropertyChanged();

private:
    ModuleContext& context_;
};
