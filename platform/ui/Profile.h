#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// A program's profile: named values in sections of an INI file ("[Section]" lines, then "Key=Value" lines).
// The file is read when the profile is made and written whole, through a temporary file and a rename, at
// every change, so a failed write leaves the file as it was. Lines that are neither are dropped on rewrite;
// a missing or unreadable file is an empty profile. Thread-safe.
class Profile {
public:
    // Files beyond this are read only this far.
    static constexpr size_t kMaxBytes = 1024 * 1024;

    explicit Profile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    std::optional<std::string> GetString(const std::string& section, const std::string& key) const;
    // The value as a whole decimal number; fallback when it is missing or not one.
    int GetInt(const std::string& section, const std::string& key, int fallback) const;

    // Sets the value and writes the file; false when the file could not be written (the value is kept in
    // memory all the same). Keys and values are one line each: line breaks become blanks.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);
    // Removes the key (when there) and writes the file.
    bool Remove(const std::string& section, const std::string& key);

private:
    using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    void Read();
    bool Write() const;  // under mutex_
    const std::string* Find(const std::string& section, const std::string& key) const;

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::vector<Section> sections_;
};

}  // namespace ui
