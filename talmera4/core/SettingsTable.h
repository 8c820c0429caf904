// A module's settings described once: the record's fields (name, offset, type, default), from which the
// settings file is read and written and the defaults are set, and the property list (group, name, field,
// kind, description), from which the property pane is filled and read back by position.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/PropertyGrid.h"
#include "platform/win/Records.h"

// A fixed char field of a module: its first byte and its capacity.
struct CharsField {
    char* data;
    size_t size;
    bool operator==(const CharsField&) const = default;
};

// Where a value lives in its module; the alternative is the value's type in the record.
using FieldRef =
    std::variant<int32_t*, uint8_t*, uint16_t*, uint32_t*, float*, double*, std::atomic<int32_t>*,
                 std::atomic<uint8_t>*, std::atomic<uint32_t>*, std::atomic<float>*, CharsField>;

// Bytes the field takes in a record.
size_t FieldWidth(const FieldRef& field);

// One field of a settings record.
struct SettingField {
    std::string name;
    size_t offset;  // bytes from the start of the record
    FieldRef field;
    std::variant<double, std::string> initial;  // the default: a number, or a text for a char field
};

class SettingsTable {
public:
    template <class T>
    SettingsTable& Field(std::string name, size_t offset, T& field, double initial) {
        fields_.push_back({std::move(name), offset, &field, initial});
        return *this;
    }
    template <size_t N>
    SettingsTable& Chars(std::string name, size_t offset, char (&field)[N], std::string initial) {
        fields_.push_back({std::move(name), offset, CharsField{field, N}, std::move(initial)});
        return *this;
    }

    const std::vector<SettingField>& Fields() const { return fields_; }
    // Bytes of the record: the end of its last field.
    size_t Size() const;
    // Sets every field to its default.
    void SetDefaults() const;
    // The fields in their order, for a RecordWriter or a RecordReader.
    void Record(win::RecordFields& r) const;

private:
    std::vector<SettingField> fields_;
};

// One property of the pane: its group's index in the table, how it shows and the value it edits.
struct PropertyField {
    int group;
    ui::Property property;  // name, kind, description and the kind's options; the value is filled in
    FieldRef field;
    bool applied = true;  // false: shown only, never read back
};

class PropertyTable {
public:
    // Starts a group; the properties added after it belong to it.
    PropertyTable& Group(std::string name);
    PropertyTable& ValueList(std::string name);

    template <class T>
    PropertyTable& Int(std::string name, T& field, std::string description) {
        return Add(ui::Property::Int(std::move(name), 0, std::move(description)), &field);
    }
    PropertyTable& Unsigned(std::string name, uint32_t& field, std::string description);
    PropertyTable& UInt16(std::string name, uint16_t& field, std::string description);
    template <class T>
    PropertyTable& Float(std::string name, T& field, std::string description) {
        return Add(ui::Property::Float(std::move(name), 0.0f, std::move(description)), &field);
    }
    PropertyTable& Double(std::string name, double& field, std::string description);
    // A one-byte flag shown as true for any value but 0 and read back as 1 or 0.
    template <class T>
    PropertyTable& Bool(std::string name, T& field, std::string description) {
        return Add(ui::Property::Bool(std::move(name), false, std::move(description)), &field);
    }
    template <size_t N>
    PropertyTable& Text(std::string name, char (&field)[N], std::string description) {
        return Add(ui::Property::Text(std::move(name), "", std::move(description)), CharsField{field, N});
    }
    template <size_t N>
    PropertyTable& File(std::string name, char (&field)[N], std::string description, std::string filter,
                        std::string defaultExtension) {
        return Add(ui::Property::File(std::move(name), "", std::move(description), std::move(filter),
                                      std::move(defaultExtension)),
                   CharsField{field, N});
    }
    template <size_t N>
    PropertyTable& Folder(std::string name, char (&field)[N], std::string description) {
        return Add(ui::Property::Folder(std::move(name), "", std::move(description)), CharsField{field, N});
    }
    // An index into options, shown as its text (empty when out of range); a text that is none of the
    // options leaves the index as it was.
    PropertyTable& Option(std::string name, int32_t& field, std::vector<std::string> options,
                          std::string description);

    // Modifiers of the property added last.
    PropertyTable& Disabled();
    PropertyTable& Spin(int32_t min, int32_t max);
    // Shown, but not read back by Store.
    PropertyTable& ShownOnly();

    // The groups with the fields' present values.
    std::vector<ui::PropertyGroup> Groups() const;
    // Every property's value as the grid holds it (a number as a double, a text as it shows), the table's
    // first group at grid group firstGroup.
    std::vector<ui::PropertyValue> Read(const ui::PropertyGrid& grid, int firstGroup) const;
    // Stores values read by Read into the fields.
    void Store(const std::vector<ui::PropertyValue>& values) const;
    // The grid position (group, item) of the property that edits field, the table's first group at grid
    // group firstGroup; empty when no property does.
    std::optional<std::pair<int, int>> Position(const FieldRef& field, int firstGroup) const;

    const std::vector<PropertyField>& Fields() const { return fields_; }

private:
    PropertyTable& Add(ui::Property property, FieldRef field);

    std::vector<ui::PropertyGroup> groups_;  // names and kinds only
    std::vector<PropertyField> fields_;
};
