#pragma once

// A registry of classes kept in text files: a machine part and a part per user, each a file in
// the folder named by T4_REGISTRY (default ~/.local/state/t4/registry). Reads see the user part
// over the machine part, as HKEY_CLASSES_ROOT does. Every access holds a file lock, and a changed
// part replaces its file whole, so processes may read and write side by side.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

namespace com::registry {

enum class Part { Machine, User };

// The keys of one part, by path ("CLSID\{...}\InprocServer32"); names compare without case.
class Hive {
public:
    void createKey(std::string_view path);  // with every key above it
    void setValue(std::string_view path, std::string_view name, std::string_view value);  // "" = default
    void removeTree(std::string_view path);
    bool hasKey(std::string_view path) const;
    std::optional<std::string> value(std::string_view path, std::string_view name) const;
    std::vector<std::string> keyPaths() const;

    std::string text() const;
    static std::optional<Hive> parse(std::string_view text);  // nothing when malformed

private:
    struct Key {
        std::string path;
        std::map<std::string, std::pair<std::string, std::string>> values;  // lower name -> name, value
    };
    std::map<std::string, Key> keys_;  // by lower-case path
};

std::filesystem::path folder();

std::optional<std::string> value(std::string_view key, std::string_view name = "");
bool keyExists(std::string_view key);
std::vector<std::string> keys(Part part);

// Changes one part under its lock; `change` returns false to leave the file as it was.
// REGDB_E_READREGDB when the part cannot be read, REGDB_E_WRITEREGDB when it cannot be written.
HRESULT edit(Part part, const std::function<bool(Hive&)>& change);

// Where registration writes: the machine part, or the user part in per-user mode.
void setPerUserRegistration(bool perUser);
Part registrationPart();

}  // namespace com::registry
