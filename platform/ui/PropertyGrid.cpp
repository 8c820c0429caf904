/*
 * Builds typed properties with factory functions, keeps them in groups behind one mutex, and
 * answers reads by (group, item) position. A user's edit arrives as text and is parsed by kind and
 * checked against the property's limits before it is stored. Views are then notified and the
 * owner's handler is called outside the lock. A program's own write goes through SetValue, which
 * checks only the value's type. Layout changes bump a revision counter and value changes do not,
 * so a view can tell a rebuild from a repaint.
 */
#include "platform/ui/PropertyGrid.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/ui/Utf8Text.h"

namespace ui {

namespace {

// Each factory pairs its kind with one variant alternative: Int with int32_t, Unsigned with
// uint32_t, UInt16 with uint16_t, Float with float, Double with double, Bool with bool, and Text,
// Option, File and Folder with a string; Parse produces the same pairing.
Property Make(std::string name, PropertyKind kind, PropertyValue value, std::string description) {
    Property p;
    p.name = std::move(name);
    p.kind = kind;
    p.value = std::move(value);
    p.description = std::move(description);
    return p;
}

// Only spaces and tabs are cut; numbers and booleans are parsed from the trimmed text.
std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

template <class T>
std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars allows no sign for unsigned types and no leading '+' or blanks, and the whole
    // text must be consumed: "-1" and "12abc" both fail for uint32_t, and "70000" fails for
    // uint16_t as out of range.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<bool> ParseBool(std::string text) {
    // Case-insensitive, so "TRUE", "True" (the text ValueText shows) and "1" all give true.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
    return std::nullopt;
}

// The value a user's text gives for a property, or nothing when the property refuses it.
std::optional<PropertyValue> Parse(const Property& p, const std::string& typed) {
    std::string text = Trimmed(typed);
    switch (p.kind) {
        case PropertyKind::Int: {
            auto v = ParseNumber<int32_t>(text);
            // Only Int checks the spin range: with Spin(0, 10), "11" and "-1" are refused while
            // "10" is stored; an unset bound leaves that side open.
            if (v && ((p.spinMin && *v < *p.spinMin) || (p.spinMax && *v > *p.spinMax))) return std::nullopt;
            if (v) return *v;
            return std::nullopt;
        }
        case PropertyKind::Unsigned:
            if (auto v = ParseNumber<uint32_t>(text)) return *v;
            return std::nullopt;
        case PropertyKind::UInt16:
            if (auto v = ParseNumber<uint16_t>(text)) return *v;
            return std::nullopt;
        case PropertyKind::Float:
            if (auto v = ParseNumber<float>(text)) return *v;
            return std::nullopt;
        case PropertyKind::Double:
            if (auto v = ParseNumber<double>(text)) return *v;
            return std::nullopt;
        case PropertyKind::Bool:
            if (auto v = ParseBool(text)) return *v;
            return std::nullopt;
        case PropertyKind::Option:
            // Compares the untrimmed text exactly and case-sensitively, so " High" does not match
            // "High".
            if (std::find(p.options.begin(), p.options.end(), typed) != p.options.end()) return typed;
            return std::nullopt;
        case PropertyKind::Text:
        case PropertyKind::File:
        case PropertyKind::Folder:
            // Free text is stored as typed, outer blanks included; any text is accepted.
            return typed;
    }
    // Reached only for a kind outside the enumeration.
    return std::nullopt;
}

}  // namespace

Property Property::Int(std::string name, int32_t value, std::string description) {
    return Make(std::move(name), PropertyKind::Int, value, std::move(description));
}
Property Property::Unsigned(std::string name, uint32_t value, std::string description) {
    return Make(std::move(name), PropertyKind::Unsigned, value, std::move(description));
}
Property Property::UInt16(std::string name, uint16_t value, std::string description) {
    return Make(std::move(name), PropertyKind::UInt16, value, std::move(description));
}
Property Property::Float(std::string name, float value, std::string description) {
    return Make(std::move(name), PropertyKind::Float, value, std::move(description));
}
Property Property::Double(std::string name, double value, std::string description) {
    return Make(std::move(name), PropertyKind::Double, value, std::move(description));
}
Property Property::Bool(std::string name, bool value, std::string description) {
    return Make(std::move(name), PropertyKind::Bool, value, std::move(description));
}
Property Property::Text(std::string name, std::string value, std::string description) {
    return Make(std::move(name), PropertyKind::Text, std::move(value), std::move(description));
}
Property Property::Option(std::string name, std::string value, std::vector<std::string> options,
                          std::string description) {
    Property p = Make(std::move(name), PropertyKind::Option, std::move(value), std::move(description));
    p.options = std::move(options);
    return p;
}
Property Property::File(std::string name, std::string path, std::string description, std::string filter,
                        std::string defaultExtension) {
    Property p = Make(std::move(name), PropertyKind::File, std::move(path), std::move(description));
    p.fileFilter = std::move(filter);
    p.defaultExtension = std::move(defaultExtension);
    return p;
}
Property Property::Folder(std::string name, std::string path, std::string description) {
    return Make(std::move(name), PropertyKind::Folder, std::move(path), std::move(description));
}

// Ref-qualified on rvalues so modifiers chain onto a factory's temporary, as in
// Property::Int(...).Spin(1, 99), and the result moves straight into PropertyGroup::Add.
Property&& Property::Disabled() && {
    enabled = false;
    return std::move(*this);
}

Property&& Property::Spin(int32_t min, int32_t max) && {
    spinMin = min;
    spinMax = max;
    return std::move(*this);
}

std::string Property::ValueText() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                // These are texts ParseBool accepts back, so a shown value can be typed in again
                // unchanged.
                return v ? "True" : "False";
            } else if constexpr (std::is_floating_point_v<T>) {
                char text[64];
                // to_chars without a format gives the shortest text that reads back to the same
                // value, so 0.1f shows as "0.1".
                auto result = std::to_chars(text, text + sizeof text, v);
                return std::string(text, result.ptr);
            } else {
                return std::to_string(v);
            }
        },
        value);
}

void PropertyGrid::RemoveAll() {
    {
        std::lock_guard lock(mutex_);
        groups_.clear();
        // Layout changes bump the revision; SetValue and Edit leave it alone, so views keep their
        // rows and only repaint.
        ++revision_;
    }
    Notify();
}

int PropertyGrid::AddGroup(PropertyGroup group) {
    int index;
    {
        std::lock_guard lock(mutex_);
        groups_.push_back(std::move(group));
        index = static_cast<int>(groups_.size()) - 1;
        ++revision_;
    }
    Notify();
    return index;
}

int PropertyGrid::GetGroupCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(groups_.size());
}

int PropertyGrid::GetItemCount(int group) const {
    std::lock_guard lock(mutex_);
    if (group < 0 || group >= static_cast<int>(groups_.size())) return 0;
    return static_cast<int>(groups_[group].items.size());
}

std::vector<PropertyGroup> PropertyGrid::GetGroups() const {
    std::lock_guard lock(mutex_);
    return groups_;
}

uint64_t PropertyGrid::GetLayoutRevision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

// Takes no lock: every caller holds mutex_ for as long as it uses the returned pointer.
const Property* PropertyGrid::Find(int group, int item) const {
    if (group < 0 || group >= static_cast<int>(groups_.size())) return nullptr;
    const auto& items = groups_[group].items;
    if (item < 0 || item >= static_cast<int>(items.size())) return nullptr;
    return &items[item];
}

std::optional<Property> PropertyGrid::GetProperty(int group, int item) const {
    std::lock_guard lock(mutex_);
    const Property* p = Find(group, item);
    if (!p) return std::nullopt;
    return *p;
}

template <class T>
T PropertyGrid::Number(int group, int item) const {
    std::lock_guard lock(mutex_);
    const Property* p = Find(group, item);
    // A string alternative reads as zero.
    if (!p) return T{};
    return std::visit(
        [](const auto& v) -> T {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return T{};
            } else {
                // Any numeric alternative is converted with static_cast, so GetInt on a Double
                // property holding 2.7 gives 2, and GetBool on an Int holding any nonzero value
                // gives true.
                return static_cast<T>(v);
            }
        },
        p->value);
}

int32_t PropertyGrid::GetInt(int group, int item) const {
    return Number<int32_t>(group, item);
}
uint32_t PropertyGrid::GetUnsigned(int group, int item) const {
    return Number<uint32_t>(group, item);
}
uint16_t PropertyGrid::GetUInt16(int group, int item) const {
    return Number<uint16_t>(group, item);
}
float PropertyGrid::GetFloat(int group, int item) const {
    return Number<float>(group, item);
}
double PropertyGrid::GetDouble(int group, int item) const {
    return Number<double>(group, item);
}
bool PropertyGrid::GetBool(int group, int item) const {
    return Number<bool>(group, item);
}

std::string PropertyGrid::GetText(int group, int item) const {
    std::lock_guard lock(mutex_);
    const Property* p = Find(group, item);
    if (!p) return {};
    // Formatted by ValueText, so numbers and booleans come back as the text a user sees.
    return p->ValueText();
}

void PropertyGrid::GetText(int group, int item, char* field, size_t capacity) const {
    CopyUtf8Text(GetText(group, item), field, capacity);
}

bool PropertyGrid::SetValue(int group, int item, PropertyValue value) {
    {
        std::lock_guard lock(mutex_);
        // Find returns only const pointers, but the stored elements are not const, so writing
        // through the cast pointer changes the grid's own copy.
        auto* p = const_cast<Property*>(Find(group, item));
        // The new value must hold the same alternative: SetValue(g, i, 5) on an Unsigned property
        // passes an int, so the indices differ and it is refused, while 5u is accepted. Disabled
        // properties can still be set this way.
        if (!p || p->value.index() != value.index()) return false;
        p->value = std::move(value);
    }
    Notify();
    return true;
}

bool PropertyGrid::Edit(int group, int item, const std::string& text) {
    std::function<void(int, int)> handler;
    {
        std::lock_guard lock(mutex_);
        auto* p = const_cast<Property*>(Find(group, item));
        if (!p || !p->enabled) return false;
        auto value = Parse(*p, text);
        if (!value) return false;
        p->value = std::move(*value);
        // The handler is copied under the lock and called after Notify, outside it, so it may read
        // the grid or call SetValue without deadlocking.
        handler = handler_;
    }
    Notify();
    if (handler) handler(group, item);
    return true;
}

void PropertyGrid::OnPropertyChanged(std::function<void(int, int)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

}  // namespace ui
