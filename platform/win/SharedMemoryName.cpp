/*
 * Builds the /dev/shm paths of named objects from three parts: a namespace read from the
 * environment and filtered to plain characters, the fixed "t4.<namespace>." prefix, and the kind
 * and name. In the name, every byte that is not plain is percent-escaped, and so is each '.', so
 * the name part never holds a '.' of its own.
 */
#include "platform/win/SharedMemoryName.h"

#include <cstdlib>

namespace win {
namespace {

bool isPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

constexpr std::size_t kMaxNamespace = 48;
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kFolder = "/dev/shm/";

}  // namespace

std::string ipcNamespace() {
    const char* value = std::getenv("T4_IPC_NAMESPACE");
    std::string result;
    // Disallowed bytes are skipped without using up room, so the limit counts only kept
    // characters.
    for (const char* p = value ? value : ""; *p && result.size() < kMaxNamespace; ++p) {
        if (isPlain(*p)) result += *p;
    }
    // An unset variable, or one made only of disallowed bytes, falls back to "default".
    return result.empty() ? "default" : result;
}

std::string sharedObjectPrefix() {
    return std::string(kFolder) + "t4." + ipcNamespace() + ".";
}

std::optional<std::string> sharedObjectPath(std::string_view kind, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string path = sharedObjectPrefix() + std::string(kind) + ".";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : name) {
        if (isPlain(static_cast<char>(c)) && c != '.') {
            path += static_cast<char>(c);
        } else {
            // For example, the '\' in "Global\x" (byte 0x5C) is written as "%5C".
            path += '%';
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    // Room for the ".tmp.<pid>.<n>" suffix used while an object is being made.
    if (path.size() - kFolder.size() + 40 > kMaxFileName) return std::nullopt;
    return path;
}

}  // namespace win
