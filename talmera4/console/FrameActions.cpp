/*
 * Carries out scripted --ui actions on the main frame by turning a target string into the ribbon
 * element, combo box, property-grid cell, procedure-tree item or picture it names, and acting on
 * it as a person would. A target that parses whole as an integer is taken as a control or ribbon
 * id; otherwise it is a path of labels, compared through PlainLabel. Each action returns false
 * with a reason in *error when its target is missing or refuses the value. Wait serves the frame's
 * events until the frame reports idle.
 */
#include "talmera4/console/FrameActions.h"

#include <charconv>

#include "platform/ui/LabelText.h"

namespace {

// from_chars must consume the whole text: "12" gives 12 and "-3" gives -3, while "12a", "" and a
// value too large for int give nothing.
std::optional<int> WholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The step path of a target that names the procedure tree ("105/Exposure/EM Camera").
std::optional<std::string> TreePath(const std::string& target) {
    const std::string prefix = std::to_string(CProcedurePane::kTreeId) + "/";
    // rfind at position 0 matches only a leading prefix: "105/Exposure/EM Camera" gives
    // "Exposure/EM Camera", and "1105/x" gives nothing.
    if (target.rfind(prefix, 0) != 0) return std::nullopt;
    return target.substr(prefix.size());
}

// An entry as given, or without the double quotes around it ("00 Grid").
std::string Unquoted(const std::string& entry) {
    // Quotes are stripped only when they stand at both ends; a lone '"' stays part of the entry.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
        return entry.substr(1, entry.size() - 2);
    return entry;
}

// Ran gives an empty string; the text is used only when a press was refused.
std::string RibbonRefusal(ui::RibbonPress result, const std::string& target) {
    switch (result) {
        case ui::RibbonPress::NotFound:
            return "no ribbon element \"" + target + "\"";
        case ui::RibbonPress::NotACommand:
            return "ribbon element \"" + target + "\" is not a command";
        case ui::RibbonPress::Disabled:
            return "ribbon command \"" + target + "\" is disabled";
        case ui::RibbonPress::Ran:
            break;
    }
    return {};
}

}  // namespace

std::optional<ui::RibbonElement> FrameActions::FindElement(const std::string& target) const {
    // A numeric target such as "101" is looked up only as an id, never as a label path.
    if (const auto id = WholeNumber(target)) return frame_.Ribbon.FindById(*id);
    return frame_.Ribbon.FindByPath(target);
}

bool FrameActions::Press(const std::string& target, std::string* error) {
    // Reload is a command of the pane's context menu, not of the ribbon, so it is checked before
    // the ribbon lookup.
    if (target == std::to_string(CProcedurePane::ID_PROCEDURE_RELOAD)) {
        return frame_.Automation.Pane.ContextMenu.ChooseByUser(CProcedurePane::ID_PROCEDURE_RELOAD);
    }
    if (const auto path = TreePath(target)) return ClickStep(*path, true, error);
    const auto element = FindElement(target);
    // UpdateCommandUI runs after refused presses too, so enabled states reflect whatever the press
    // changed.
    const ui::RibbonPress result = element ? frame_.Ribbon.Press(element->id) : ui::RibbonPress::NotFound;
    frame_.Ribbon.UpdateCommandUI();
    if (result == ui::RibbonPress::Ran) return true;
    *error = RibbonRefusal(result, target);
    return false;
}

bool FrameActions::Set(const std::string& target, const std::string& value, std::string* error) {
    // Only an Edit element takes text directly; any other target, a ribbon element of another kind
    // included, is tried as a module property path.
    if (const auto element = FindElement(target); element && element->kind == ui::RibbonElementKind::Edit) {
        return frame_.Ribbon.SetEditText(element->id, value);
    }
    return SetProperty(target, value, error);
}

bool FrameActions::SelectModule(const std::string& name, std::string* error) {
    ui::ComboBox& combo = frame_.Context.FunctionCombo;
    std::optional<int> index = WholeNumber(name);
    // Labels are compared only when the name is not a number; the first equal label wins, because
    // the loop stops once index is set.
    for (int i = 0; !index && i < combo.GetCount(); ++i) {
        if (ui::PlainLabel(combo.GetLBText(i)) == ui::PlainLabel(name)) index = i;
    }
    // This check also refuses a numeric index beyond the combo's entries, such as "40".
    if (!index || *index < 0 || *index >= combo.GetCount()) {
        *error = "no module \"" + name + "\" in the function combo box";
        return false;
    }
    // Chosen as a person would choose it, so the pane's selection handler shows that module's
    // properties before the grid is searched.
    combo.SelectByUser(*index);
    return true;
}

bool FrameActions::SetProperty(const std::string& target, const std::string& value, std::string* error) {
    // "TV Camera/Exposure" selects module "TV Camera" and property "Exposure"; with "A/G/P" the
    // group is "G". Slashes after the second stay in the property name.
    const size_t slash = target.find('/');
    if (slash == std::string::npos) {
        *error = "no ribbon edit or module property \"" + target + "\"";
        return false;
    }
    if (!SelectModule(target.substr(0, slash), error)) return false;
    std::string group, name = target.substr(slash + 1);
    if (const size_t inner = name.find('/'); inner != std::string::npos) {
        group = name.substr(0, inner);
        name = name.substr(inner + 1);
    }
    ui::PropertyGrid& grid = frame_.Context.PropertyGrid;
    const auto groups = grid.GetGroups();
    // Without a group, the first equal name in group order is taken; that first match ends the
    // search whether or not the grid accepts the value.
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!group.empty() && ui::PlainLabel(groups[g].name) != ui::PlainLabel(group)) continue;
        for (size_t i = 0; i < groups[g].items.size(); ++i) {
            if (ui::PlainLabel(groups[g].items[i].name) != ui::PlainLabel(name)) continue;
            if (grid.Edit(static_cast<int>(g), static_cast<int>(i), value)) return true;
            *error = "property \"" + target + "\" refuses \"" + value + "\"";
            return false;
        }
    }
    *error = "no property \"" + target + "\"";
    return false;
}

bool FrameActions::SelectProcedure(const std::string& entry, std::string* error) {
    CProcedurePane& pane = frame_.Automation.Pane;
    // Matched by text first and by index second, so a procedure whose text is a number is found by
    // its text.
    if (pane.SelectProcedure(entry)) return true;
    if (const auto index = WholeNumber(entry); index && *index >= 0 && *index < pane.Combo.GetCount()) {
        pane.Combo.SelectByUser(*index);
        return true;
    }
    *error = "no procedure \"" + entry + "\" in the procedure combo box";
    return false;
}

bool FrameActions::ClickStep(const std::string& path, bool onCheckBox, std::string* error) {
    ui::CheckTree& tree = frame_.Automation.Pane.Tree;
    if (tree.ClickByUser(tree.FindByPath(path), onCheckBox)) return true;
    *error = "no step \"" + path + "\" in the procedure tree";
    return false;
}

bool FrameActions::Select(const std::string& target, const std::string& given, std::string* error) {
    const std::string entry = Unquoted(given);
    if (target == std::to_string(CFuncPropertyPane::kComboId) ||
        ui::PlainLabel(target) == "function property") {
        return SelectModule(entry, error);
    }
    if (target == std::to_string(CProcedurePane::kComboId) || ui::PlainLabel(target) == "procedure") {
        return SelectProcedure(entry, error);
    }
    // A click on the label (onCheckBox false) selects the step, whereas press on the same path
    // toggles its check box.
    if (target == std::to_string(CProcedurePane::kTreeId)) return ClickStep(entry, false, error);
    *error = "no list \"" + target + "\"";
    return false;
}

bool FrameActions::Click(const std::string& target, int x, int y, ui::MouseButton button,
                         std::string* error) {
    ui::Picture* picture = nullptr;
    // Only ids 1001 and 1000 name a picture; the coordinates are passed on unchanged.
    if (target == std::to_string(CTalmera4View::kImageWndId)) picture = &frame_.Context.ImageWindow;
    if (target == std::to_string(CTalmera4View::kFFTWndId)) picture = &frame_.Context.SpectrumWindow;
    if (picture == nullptr) {
        *error = "no picture \"" + target + "\" (1001 image window, 1000 spectrum window)";
        return false;
    }
    picture->Click(button, x, y);
    return true;
}

bool FrameActions::Wait(const std::string& condition, std::string* error) {
    if (condition != "idle") {
        *error = "cannot wait for \"" + condition + "\" (only idle)";
        return false;
    }
    // Blocks in the frame's event serving until IsIdle returns true.
    frame_.ServeUntil([this] { return frame_.IsIdle(); });
    return true;
}
