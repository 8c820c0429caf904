/*
 * Selects an entry of the dialog's only list, the TV processing combo, as if the user had picked
 * it.
 */
#include "camserver/k2/KestrinActions.h"

#include "camserver/k2/KestrinIds.h"

bool KestrinActions::Select(const std::string& target, const std::string& entry, std::string* error) {
    if (target != std::to_string(IDC_TVPROCESSING)) {
        *error = "the dialog has no list \"" + target + "\"";
        return false;
    }
    for (int i = 0; i < dialog_.Combo.GetCount(); ++i) {
        // An entry matches by its text or by its index written in digits, so "1" selects index 1.
        if (dialog_.Combo.GetLBText(i) == entry || std::to_string(i) == entry) {
            dialog_.Combo.SelectByUser(i);
            return true;
        }
    }
    *error = "no entry \"" + entry + "\"";
    return false;
}
