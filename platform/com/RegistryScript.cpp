/*
 * Walks a tree of ScriptKey records against a Hive, building each key's path from its parent's
 * path and its name after %NAME% replacement. Applying creates keys and sets values depth first;
 * removing deletes whole subtrees, except that a NoRemove key is kept and only its listed children
 * are visited. The HRESULT forms run the same walk inside registry::edit on the registration part,
 * so the file is read, changed and replaced under one exclusive lock.
 */
#include "platform/com/RegistryScript.h"

namespace com {

namespace {

// "%%" gives one percent sign, a known name gives its text, and an unknown one is copied with its
// percent signs; a % with no closing partner copies the rest unchanged. With MODULE -> /lib/x.so,
// "%MODULE%,1" becomes "/lib/x.so,1". When a name appears twice in the list, the first wins.
std::string replace(const std::string& text, const Replacements& replacements) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const auto end = text.find('%', i + 1);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const std::string name = text.substr(i + 1, end - i - 1);
        bool found = name.empty();
        if (name.empty()) out += '%';  // "%%" is a percent sign
        for (const auto& [key, value] : replacements) {
            if (!found && key == name) {
                out += value;
                found = true;
            }
        }
        if (!found) out += text.substr(i, end - i + 1);
        // The loop's increment then moves past the closing percent sign.
        i = end;
    }
    return out;
}

void apply(registry::Hive& hive, const std::string& parent, std::span<const ScriptKey> keys,
           const Replacements& replacements) {
    for (const auto& key : keys) {
        const std::string path = (parent.empty() ? "" : parent + "\\") + replace(key.name, replacements);
        // ForceRemove clears the old subtree before the key is made again, so values and children
        // of an earlier registration do not survive.
        if (key.removalKind == ScriptKey::Removal::ForceRemove) hive.removeTree(path);
        hive.createKey(path);
        if (key.value) hive.setValue(path, "", replace(*key.value, replacements));
        for (const auto& [name, value] : key.values) hive.setValue(path, name, replace(value, replacements));
        apply(hive, path, key.keys, replacements);
    }
}

void remove(registry::Hive& hive, const std::string& parent, std::span<const ScriptKey> keys,
            const Replacements& replacements) {
    for (const auto& key : keys) {
        const std::string path = (parent.empty() ? "" : parent + "\\") + replace(key.name, replacements);
        // A NoRemove key is only passed through to its listed children; any other key goes with
        // everything below it, including keys the script does not name.
        if (key.removalKind == ScriptKey::Removal::NoRemove) {
            remove(hive, path, key.keys, replacements);
        } else {
            hive.removeTree(path);
        }
    }
}

}  // namespace

void applyRegistryScript(registry::Hive& hive, std::span<const ScriptKey> script,
                         const Replacements& replacements) {
    apply(hive, "", script, replacements);
}

void removeRegistryScript(registry::Hive& hive, std::span<const ScriptKey> script,
                          const Replacements& replacements) {
    remove(hive, "", script, replacements);
}

HRESULT applyRegistryScript(std::span<const ScriptKey> script, const Replacements& replacements) {
    const HRESULT hr = registry::edit(registry::registrationPart(), [&](registry::Hive& hive) {
        applyRegistryScript(hive, script, replacements);
        return true;
    });
    // The change always returns true, so edit cannot give S_FALSE here; any success is reported as
    // S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT removeRegistryScript(std::span<const ScriptKey> script, const Replacements& replacements) {
    const HRESULT hr = registry::edit(registry::registrationPart(), [&](registry::Hive& hive) {
        removeRegistryScript(hive, script, replacements);
        return true;
    });
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace com
