/*
 * Selects a combo box entry for a dialog action, looking up the combo by its decimal id and the
 * entry by its text or index.
 */
#include "camserver/common/ServerDialogActions.h"

bool ServerDialogActions::Select(const std::string& target, const std::string& entry, std::string* error) {
    ui::ComboBox* combo = nullptr;
    for (const auto& [id, model] : combos_) {
        // The target must be the id written in decimal, e.g. "1001" for id 1001.
        if (target == std::to_string(id)) combo = model;
    }
    if (combo == nullptr) {
        *error = "the dialog has no list \"" + target + "\"";
        return false;
    }
    for (int i = 0; i < combo->GetCount(); ++i) {
        // An entry's own text is tried first at each index, so an entry whose text is a number can
        // shadow a different index.
        if (combo->GetLBText(i) == entry || std::to_string(i) == entry) {
            combo->SelectByUser(i);
            return true;
        }
    }
    *error = "no entry \"" + entry + "\"";
    return false;
}
