/*
 * Reads a number from a ribbon edit's text. ParseLeadingNumber parses with std::from_chars, which
 * ignores the locale. EditName builds a readable name for the error line that ReadEditValue logs
 * when the text gives no number.
 */
#include "talmera4/console/RibbonEdits.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

std::optional<float> ParseLeadingNumber(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos) return std::nullopt;
    // One '+' is skipped here because from_chars accepts only a leading '-'.
    if (text[start] == '+') ++start;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + start) return std::nullopt;
    const float narrowed = static_cast<float>(value);
    // from_chars accepts "nan" and "inf", and a finite double such as 1e300 becomes infinity as a
    // float, so both cases are refused here.
    if (!std::isfinite(value) || !std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

// The edit as a person finds it: "Panel/Label", or the panel's name alone for an edit without a label.
std::string EditName(const ui::Ribbon& ribbon, int id) {
    for (const ui::RibbonCategory& category : ribbon.GetCategories()) {
        for (const ui::RibbonPanel& panel : category.panels) {
            for (const ui::RibbonElement& element : panel.elements) {
                if (element.id != id) continue;
                return element.label.empty() ? panel.name : panel.name + "/" + element.label;
            }
        }
    }
    // An id that matches no element gives an empty name.
    return {};
}

}  // namespace

std::optional<float> ReadEditValue(const ui::Ribbon& ribbon, int id, ILog& log) {
    const std::optional<std::string> text = ribbon.GetEditText(id);
    if (!text) {
        log.LogErrorF("The ribbon has no edit %d.", id);
        return std::nullopt;
    }
    std::optional<float> value = ParseLeadingNumber(*text);
    if (!value) {
        log.LogErrorF("The edit %d \"%s\" holds \"%s\", which is not a finite number. Nothing is sent.", id,
                      EditName(ribbon, id).c_str(), text->c_str());
    }
    return value;
}
