#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Observable.h"

namespace ui {

enum class PropertyKind { Int, Unsigned, UInt16, Float, Double, Bool, Text, Option, File, Folder };

using PropertyValue = std::variant<int32_t, uint32_t, uint16_t, float, double, bool, std::string>;

// One named value of the grid with its description (help text) and kind.
struct Property {
    std::string name;
    std::string description;
    PropertyKind kind = PropertyKind::Int;
    PropertyValue value;
    bool enabled = true;
    std::vector<std::string> options;         // Option: the only texts allowed
    std::string fileFilter;                   // File: "MRC Files(*.mrc)|*.mrc|All Files(*.*)|*.*||"
    std::string defaultExtension;             // File: "mrc"
    std::optional<int32_t> spinMin, spinMax;  // Int with a spin control: allowed range

    static Property Int(std::string name, int32_t value, std::string description);
    static Property Unsigned(std::string name, uint32_t value, std::string description);
    static Property UInt16(std::string name, uint16_t value, std::string description);
    static Property Float(std::string name, float value, std::string description);
    static Property Double(std::string name, double value, std::string description);
    static Property Bool(std::string name, bool value, std::string description);
    static Property Text(std::string name, std::string value, std::string description);
    static Property Option(std::string name, std::string value, std::vector<std::string> options,
                           std::string description);
    static Property File(std::string name, std::string path, std::string description, std::string filter,
                         std::string defaultExtension);
    static Property Folder(std::string name, std::string path, std::string description);

    Property&& Disabled() &&;
    Property&& Spin(int32_t min, int32_t max) &&;
    // The value as a user sees it and types it.
    std::string ValueText() const;
};

struct PropertyGroup {
    std::string name;
    bool valueList = false;  // also shows its properties' values side by side in its own row
    std::vector<Property> items;

    static PropertyGroup Plain(std::string name) { return {std::move(name), false, {}}; }
    static PropertyGroup ValueList(std::string name) { return {std::move(name), true, {}}; }
    PropertyGroup& Add(Property property) {
        items.push_back(std::move(property));
        return *this;
    }
};

// Groups of properties, read back by (group, item) position. Out-of-range positions read as
// zero, false or empty text.
class PropertyGrid : public Observable {
public:
    void RemoveAll();
    // Adds a top-level group after the others; returns its index.
    int AddGroup(PropertyGroup group);

    int GetGroupCount() const;
    int GetItemCount(int group) const;
    std::vector<PropertyGroup> GetGroups() const;
    std::optional<Property> GetProperty(int group, int item) const;
    // Counts RemoveAll and AddGroup calls, so views know when to rebuild rather than refresh.
    uint64_t GetLayoutRevision() const;

    int32_t GetInt(int group, int item) const;
    uint32_t GetUnsigned(int group, int item) const;
    uint16_t GetUInt16(int group, int item) const;
    float GetFloat(int group, int item) const;
    double GetDouble(int group, int item) const;
    bool GetBool(int group, int item) const;
    std::string GetText(int group, int item) const;
    // The text into a fixed char field, cut on a whole UTF-8 character (see CopyUtf8Text).
    void GetText(int group, int item, char* field, size_t capacity) const;

    // A program's own change of a shown value: no changed notification to the owner.
    bool SetValue(int group, int item, PropertyValue value);
    // A user's edit, typed as text: refused (false) for a disabled property or a text the kind
    // does not accept; otherwise stored and the owner's changed handler is called.
    bool Edit(int group, int item, const std::string& text);
    void OnPropertyChanged(std::function<void(int group, int item)> handler);

private:
    template <class T>
    T Number(int group, int item) const;
    const Property* Find(int group, int item) const;

    mutable std::mutex mutex_;
    std::vector<PropertyGroup> groups_;
    uint64_t revision_ = 0;
    std::function<void(int, int)> handler_;
};

}  // namespace ui
