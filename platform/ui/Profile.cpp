/*
 * Parses the INI text once into an ordered list of sections, each an ordered list of key/value
 * pairs, and serves all reads from that copy. Each write or removal edits the list under the mutex
 * and then rewrites the whole file from it, so section and key order carry over from file to file.
 * Reads and writes share the one mutex, so a read never sees a half-made change.
 */
#include "platform/ui/Profile.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/win/Records.h"

namespace ui {

namespace {

// Blanks include '\r', so lines of a CRLF file lose the carriage return that getline leaves at
// their end.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Keeps a name or value from splitting into two INI lines when the file is rewritten.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

}  // namespace

Profile::Profile(std::filesystem::path path) : path_(std::move(path)) {
    Read();
}

void Profile::Read() {
    // No lock is taken: Read runs only from the constructor, before the profile can be shared.
    const auto bytes = win::ReadFilePrefix(path_, kMaxBytes);
    if (!bytes) return;
    std::istringstream in(std::string(bytes->begin(), bytes->end()));
    Section* section = nullptr;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        // "[ Colours ]" opens the section "Colours"; a name already seen reopens the earlier
        // section, so the keys of repeated sections merge.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = Trim(line.substr(1, line.size() - 2));
            auto found = std::find_if(sections_.begin(), sections_.end(),
                                      [&](const Section& s) { return s.first == name; });
            section =
                found != sections_.end() ? &*found : &sections_.emplace_back(name, Section::second_type{});
            continue;
        }
        const size_t equals = line.find('=');
        // Lines before any section, lines without '=' and lines starting with '=' are skipped, so
        // they are gone after the next write.
        if (section == nullptr || equals == std::string::npos || equals == 0) continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        auto& keys = section->second;
        auto found = std::find_if(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == key; });
        if (found == keys.end()) {
            keys.emplace_back(key, value);
        } else {
            // A key repeated within a section keeps its first position and its last value.
            found->second = value;
        }
    }
}

const std::string* Profile::Find(const std::string& section, const std::string& key) const {
    for (const auto& [name, keys] : sections_) {
        if (name != section) continue;
        for (const auto& [k, value] : keys) {
            if (k == key) return &value;
        }
    }
    return nullptr;
}

std::optional<std::string> Profile::GetString(const std::string& section, const std::string& key) const {
    std::lock_guard lock(mutex_);
    const std::string* value = Find(section, key);
    if (value == nullptr) return std::nullopt;
    return *value;
}

int Profile::GetInt(const std::string& section, const std::string& key, int fallback) const {
    const std::optional<std::string> text = GetString(section, key);
    if (!text) return fallback;
    int value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, failure] = std::from_chars(text->data(), end, value);
    // from_chars takes no blanks and no '+', and the whole text must be used: "42" gives 42, while
    // "42px", "+42" or a number beyond int gives fallback.
    return failure == std::errc() && stop == end && !text->empty() ? value : fallback;
}

bool Profile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // Section and key are trimmed to match how Read parses them; the value is only flattened.
    const std::string name = OneLine(Trim(section)), k = OneLine(Trim(key)), v = OneLine(value);
    std::lock_guard lock(mutex_);
    auto found =
        std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return s.first == name; });
    // A missing section is appended at the end and stays in memory even when the write that
    // follows fails.
    auto& keys = found != sections_.end() ? found->second
                                          : sections_.emplace_back(name, Section::second_type{}).second;
    auto entry = std::find_if(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == k; });
    if (entry == keys.end()) {
        keys.emplace_back(k, v);
    } else {
        entry->second = v;
    }
    return Write();
}

bool Profile::WriteInt(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool Profile::Remove(const std::string& section, const std::string& key) {
    std::lock_guard lock(mutex_);
    // Names are matched exactly as given, untrimmed. The section stays even when it becomes empty,
    // and the file is rewritten even when nothing was removed.
    for (auto& [name, keys] : sections_) {
        if (name != section) continue;
        std::erase_if(keys, [&](const auto& kv) { return kv.first == key; });
    }
    return Write();
}

bool Profile::Write() const {
    std::string text;
    for (const auto& [name, keys] : sections_) {
        // Sections and keys are written in their stored order, each line ending in CRLF.
        text += "[" + name + "]\r\n";
        for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    }
    return win::WriteFileReplacing(path_,
                                   std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace ui
