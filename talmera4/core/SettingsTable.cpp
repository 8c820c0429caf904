/*
 * Implements the settings and property tables over FieldRef, a variant of typed pointers into a
 * module's fields. Load, Store and Visit hide whether a field is plain, atomic or a char array, so
 * each operation supplies one lambda for numbers and one for text. SettingsTable walks its fields
 * in order to size, default and serialize the record. PropertyTable builds pane groups from live
 * field values, reads the grid back by counting items per group, and stores the results by index.
 * Read, Store and Position therefore depend on the same fields_ order that Groups used.
 */
#include "talmera4/core/SettingsTable.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/ui/Utf8Text.h"

namespace {

template <class T>
T Load(const T* field) {
    return *field;
}
// Overload resolution picks this version for atomic pointers, so atomic fields are read with
// load() rather than copied.
template <class T>
T Load(const std::atomic<T>* field) {
    return field->load();
}
// Numbers travel as double, so the cast does the narrowing. For example, 3.7 stored into an
// int32_t field becomes 3, and into a uint8_t flag 1.0 becomes 1.
template <class T, class V>
void Store(T* field, V value) {
    *field = static_cast<T>(value);
}
template <class T, class V>
void Store(std::atomic<T>* field, V value) {
    field->store(static_cast<T>(value));
}

// Calls f with the numeric field, or with the char field.
template <class Numeric, class Text>
void Visit(const FieldRef& field, Numeric numeric, Text text) {
    std::visit(
        [&](auto ref) {
            if constexpr (std::is_same_v<decltype(ref), CharsField>) {
                text(ref);
            } else {
                numeric(ref);
            }
        },
        field);
}

// strnlen stops at the capacity, so a field with no terminator yields all size bytes instead of
// reading past it.
std::string FieldText(CharsField chars) {
    return {chars.data, strnlen(chars.data, chars.size)};
}

// Numeric fields of every width widen to double; a char field leaves number at 0.
double FieldNumber(const FieldRef& field) {
    double number = 0.0;
    Visit(
        field, [&](auto ref) { number = static_cast<double>(Load(ref)); }, [](CharsField) {});
    return number;
}

// Char fields are skipped here; text is written through CopyUtf8Text instead.
void StoreNumber(const FieldRef& field, double number) {
    Visit(
        field, [&](auto ref) { Store(ref, number); }, [](CharsField) {});
}

}  // namespace

size_t FieldWidth(const FieldRef& field) {
    size_t width = 0;
    Visit(
        field, [&](auto ref) { width = sizeof(Load(ref)); }, [&](CharsField chars) { width = chars.size; });
    return width;
}

size_t SettingsTable::Size() const {
    size_t end = 0;
    // The record's size is the furthest field end, not the sum of widths, so gaps and out-of-order
    // offsets are allowed. An int32 at offset 32 and a one-byte flag at 36 give 37.
    for (const SettingField& f : fields_) end = std::max(end, f.offset + FieldWidth(f.field));
    return end;
}

void SettingsTable::SetDefaults() const {
    for (const SettingField& f : fields_) {
        // A text default must belong to a char field, because std::get throws
        // std::bad_variant_access for any other alternative.
        if (const auto* text = std::get_if<std::string>(&f.initial)) {
            const auto chars = std::get<CharsField>(f.field);
            ui::CopyUtf8Text(*text, chars.data, chars.size);
        } else {
            // A number default on a char field would be ignored by StoreNumber.
            StoreNumber(f.field, std::get<double>(f.initial));
        }
    }
}

void SettingsTable::Record(win::RecordFields& r) const {
    for (const SettingField& f : fields_) {
        Visit(
            f.field,
            [&](auto ref) {
                // Field is handed a local copy. When reading, that copy reaches the module field
                // only through the Store below, which also covers atomic fields that cannot bind
                // as plain references.
                auto value = Load(ref);
                r.Field(value);
                if (r.Reading()) Store(ref, value);
            },
            [&](CharsField chars) { r.Chars(chars.data, chars.size); });
    }
}

PropertyTable& PropertyTable::Group(std::string name) {
    // Groups start with no items; Groups() fills them from fields_, each field keeping the index
    // of the group it was added under.
    groups_.push_back(ui::PropertyGroup::Plain(std::move(name)));
    return *this;
}

PropertyTable& PropertyTable::ValueList(std::string name) {
    groups_.push_back(ui::PropertyGroup::ValueList(std::move(name)));
    return *this;
}

PropertyTable& PropertyTable::Unsigned(std::string name, uint32_t& field, std::string description) {
    return Add(ui::Property::Unsigned(std::move(name), 0, std::move(description)), &field);
}

PropertyTable& PropertyTable::UInt16(std::string name, uint16_t& field, std::string description) {
    return Add(ui::Property::UInt16(std::move(name), 0, std::move(description)), &field);
}

PropertyTable& PropertyTable::Double(std::string name, double& field, std::string description) {
    return Add(ui::Property::Double(std::move(name), 0.0, std::move(description)), &field);
}

PropertyTable& PropertyTable::Option(std::string name, int32_t& field, std::vector<std::string> options,
                                     std::string description) {
    return Add(ui::Property::Option(std::move(name), "", std::move(options), std::move(description)), &field);
}

// Modifiers act on fields_.back(), so each must follow the property it changes.
PropertyTable& PropertyTable::Disabled() {
    fields_.back().property.enabled = false;
    return *this;
}

PropertyTable& PropertyTable::Spin(int32_t min, int32_t max) {
    fields_.back().property.spinMin = min;
    fields_.back().property.spinMax = max;
    return *this;
}

PropertyTable& PropertyTable::ShownOnly() {
    fields_.back().applied = false;
    return *this;
}

PropertyTable& PropertyTable::Add(ui::Property property, FieldRef field) {
    // The property joins the group started last, so Group or ValueList must be called before the
    // first property is added.
    fields_.push_back({static_cast<int>(groups_.size()) - 1, std::move(property), field, true});
    return *this;
}

std::vector<ui::PropertyGroup> PropertyTable::Groups() const {
    // Groups() works on a copy of the item-less groups, so repeated calls do not pile up items.
    std::vector<ui::PropertyGroup> groups = groups_;
    for (const PropertyField& f : fields_) {
        ui::Property p = f.property;
        const double number = FieldNumber(f.field);
        // Each kind converts the double back to its own type. A Bool holding 2 shows true, and an
        // Option holding 2 with options {a, b, c} shows "c", while 3 or -1 shows an empty text.
        switch (p.kind) {
            case ui::PropertyKind::Int:
                p.value = static_cast<int32_t>(number);
                break;
            case ui::PropertyKind::Unsigned:
                p.value = static_cast<uint32_t>(number);
                break;
            case ui::PropertyKind::UInt16:
                p.value = static_cast<uint16_t>(number);
                break;
            case ui::PropertyKind::Float:
                p.value = static_cast<float>(number);
                break;
            case ui::PropertyKind::Double:
                p.value = number;
                break;
            case ui::PropertyKind::Bool:
                p.value = number != 0.0;
                break;
            case ui::PropertyKind::Option: {
                const bool known = number >= 0.0 && number < static_cast<double>(p.options.size());
                p.value = known ? p.options[static_cast<size_t>(number)] : std::string();
                break;
            }
            case ui::PropertyKind::Text:
            case ui::PropertyKind::File:
            case ui::PropertyKind::Folder:
                // Text, File and Folder properties are added only with char fields, so std::get
                // finds a CharsField here.
                p.value = FieldText(std::get<CharsField>(f.field));
                break;
        }
        // Items are appended in fields_ order, so a property's item index is the number of earlier
        // fields in its group; Read and Position recount the same way.
        groups[static_cast<size_t>(f.group)].Add(std::move(p));
    }
    return groups;
}

std::vector<ui::PropertyValue> PropertyTable::Read(const ui::PropertyGrid& grid, int firstGroup) const {
    std::vector<ui::PropertyValue> values;
    // Counts, per table group, the properties already seen, which reproduces the item indexes that
    // Groups() assigned.
    std::vector<int> items(groups_.size(), 0);
    for (const PropertyField& f : fields_) {
        const int group = firstGroup + f.group;
        const int item = items[static_cast<size_t>(f.group)]++;
        // Every number kind is exact as a double, flags read as 1 or 0.
        if (std::holds_alternative<std::string>(f.property.value)) {
            // Option, Text, File and Folder are created with a "" value, so they come back as
            // text; Store turns an option text back into its index.
            values.emplace_back(grid.GetText(group, item));
        } else {
            values.emplace_back(grid.GetDouble(group, item));
        }
    }
    return values;
}

void PropertyTable::Store(const std::vector<ui::PropertyValue>& values) const {
    // Values pair with fields by index up to the shorter of the two, so they must come from Read
    // on this same table.
    for (size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
        const PropertyField& f = fields_[i];
        if (!f.applied) continue;
        if (const auto* text = std::get_if<std::string>(&values[i])) {
            if (f.property.kind == ui::PropertyKind::Option) {
                const auto& options = f.property.options;
                const auto found = std::find(options.begin(), options.end(), *text);
                // A text that is none of the options leaves the field unchanged.
                if (found != options.end())
                    StoreNumber(f.field, static_cast<double>(found - options.begin()));
            } else {
                // Any other text property edits a char field, and CopyUtf8Text bounds the copy by
                // its capacity.
                const auto chars = std::get<CharsField>(f.field);
                ui::CopyUtf8Text(*text, chars.data, chars.size);
            }
        } else if (const auto* number = std::get_if<double>(&values[i])) {
            StoreNumber(f.field, *number);
        }
    }
}

std::optional<std::pair<int, int>> PropertyTable::Position(const FieldRef& field, int firstGroup) const {
    std::vector<int> items(groups_.size(), 0);
    for (const PropertyField& f : fields_) {
        const int item = items[static_cast<size_t>(f.group)]++;
        // Variant equality needs the same alternative and the same pointer, or the same data and
        // size for a char field; the first match wins.
        if (f.field == field) return std::pair{firstGroup + f.group, item};
    }
    return std::nullopt;
}
