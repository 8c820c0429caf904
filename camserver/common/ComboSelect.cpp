/*
 * Selects a combo box entry by its text or its decimal index, checking each entry in order.
 */
#include "camserver/common/ComboSelect.h"

bool SelectComboEntry(ui::ComboBox& combo, const std::string& entry, std::string* error) {
    for (int i = 0; i < combo.GetCount(); ++i) {
        // The first index that matches either way wins, so the entry "1" picks an earlier entry
        // whose text is "1" over index 1.
        if (combo.GetLBText(i) == entry || std::to_string(i) == entry) {
            combo.SelectByUser(i);
            return true;
        }
    }
    *error = "no entry \"" + entry + "\"";
    return false;
}
