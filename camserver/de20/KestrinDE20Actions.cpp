/*
 * Routes a select action to one of the dialog's four combo boxes, named by its id as decimal text;
 * an unknown target fails with a message.
 */
#include "camserver/de20/KestrinDE20Actions.h"

#include "camserver/common/ComboSelect.h"
#include "camserver/de20/KestrinDE20Ids.h"

bool KestrinDE20Actions::Select(const std::string& target, const std::string& entry, std::string* error) {
    const std::pair<int, ui::ComboBox*> combos[] = {{IDC_DE_EMCAMERA, &dialog_.EmCamera},
                                                    {IDC_DE_TVCAMERA, &dialog_.TvCamera},
                                                    {IDC_DE_EMCORRECTION, &dialog_.EmCorrection},
                                                    {IDC_DE_TVCORRECTION, &dialog_.TvCorrection}};
    for (const auto& [id, combo] : combos) {
        // The match is exact text, so "1001" finds the EM camera list but "01001" or " 1001" does
        // not.
        if (target == std::to_string(id)) return SelectComboEntry(*combo, entry, error);
    }
    *error = "the dialog has no list \"" + target + "\"";
    return false;
}
