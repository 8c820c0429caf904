#pragma once

// Registry scripts: trees of keys under HKEY_CLASSES_ROOT that a server applies when it registers
// and removes when it unregisters. "%NAME%" in key names and values stands for a replacement.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Registry.h"

namespace com {

class ScriptKey {
public:
    // NoRemove: unregistering leaves the key itself (only what the script names below it goes).
    // ForceRemove: registering first removes the key with everything below it.
    enum class Removal { Normal, NoRemove, ForceRemove };

    explicit ScriptKey(std::string name) : name(std::move(name)) {}
    ScriptKey noRemove() && { return std::move(removal(Removal::NoRemove)); }
    ScriptKey forceRemove() && { return std::move(removal(Removal::ForceRemove)); }
    ScriptKey withValue(std::string text) && {
        value = std::move(text);
        return std::move(*this);
    }
    ScriptKey withNamedValue(std::string valueName, std::string text) && {
        values.emplace_back(std::move(valueName), std::move(text));
        return std::move(*this);
    }
    ScriptKey withKeys(std::vector<ScriptKey> below) && {
        keys = std::move(below);
        return std::move(*this);
    }

    std::string name;
    Removal removalKind = Removal::Normal;
    std::optional<std::string> value;                         // the key's default value
    std::vector<std::pair<std::string, std::string>> values;  // named values
    std::vector<ScriptKey> keys;

private:
    ScriptKey& removal(Removal kind) {
        removalKind = kind;
        return *this;
    }
};

using Replacements = std::vector<std::pair<std::string, std::string>>;  // "MODULE" -> text

// Apply to, or remove from, the registration part (machine, or user in per-user mode).
HRESULT applyRegistryScript(std::span<const ScriptKey> script, const Replacements& replacements);
HRESULT removeRegistryScript(std::span<const ScriptKey> script, const Replacements& replacements);

// The same on a hive in memory.
void applyRegistryScript(registry::Hive& hive, std::span<const ScriptKey> script,
                         const Replacements& replacements);
void removeRegistryScript(registry::Hive& hive, std::span<const ScriptKey> script,
                          const Replacements& replacements);

}  // namespace com
