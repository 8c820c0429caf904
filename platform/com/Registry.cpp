/*
 * Keeps each registry part as a text file of "[path]" lines, each followed by its quoted
 * name=value lines, parsed into a Hive and written back whole. Every public read takes a shared
 * flock on registry.lock, loads the user part and then the machine part, and returns the first
 * match. edit takes the exclusive lock, loads the part, applies the change and replaces the file
 * with text(). Hive entries are stored under lower-case paths and names with the first spelling
 * kept beside them, so lookups ignore case while the file keeps the spelling it was given.
 */
#include "platform/com/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>

#include "platform/win/Records.h"

namespace com::registry {

namespace {

// Far more than every class of the system registered, and little enough to hold.
constexpr size_t kMostRegistryBytes = 16 << 20;

// Case folding is per byte; the cast to unsigned char keeps bytes above 127 from reaching tolower
// as negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Escapes quote and backslash with a backslash and writes a newline as \n, so every value stays on
// one line; e.g. a"b becomes "a\"b". unquote accepts exactly these three escapes back.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Reads a quoted string at the start of `text`; returns the rest after it.
std::optional<std::string_view> unquote(std::string_view text, std::string& out) {
    if (text.empty() || text[0] != '"') return std::nullopt;
    out.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') return text.substr(i + 1);
        if (c == '\\') {
            // A backslash as the last character leaves the string unterminated, which is
            // malformed.
            if (++i == text.size()) return std::nullopt;
            c = text[i] == 'n' ? '\n' : text[i];
            if (text[i] != 'n' && text[i] != '"' && text[i] != '\\') return std::nullopt;
        }
        out += c;
    }
    // Running off the end without a closing quote is malformed.
    return std::nullopt;
}

// A path must be backslash-separated names with none empty, and must hold no newline or bracket,
// which would break the "[path]" line text() writes; e.g. "CLSID\" and "a\\b" with a doubled
// separator are refused.
bool validPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
    return path.find("\\\\") == std::string_view::npos &&
           path.find_first_of("\n[]") == std::string_view::npos;
}

// Atomic so that setPerUserRegistration and registrationPart may be called from different threads.
std::atomic<bool> perUserMode{false};

// The machine part is machine.reg; a user's part is named by the process's real uid, e.g.
// user-1000.reg.
std::filesystem::path partFile(Part part) {
    return folder() /
           (part == Part::Machine ? std::string("machine.reg") : "user-" + std::to_string(getuid()) + ".reg");
}

// Holds the registry's lock file, shared for reading or exclusive for writing.
class FileLock {
public:
    // The folder is created first so the lock file can be opened on first use; a failure there is
    // ignored and shows only as an open failure. When flock fails the descriptor is closed and
    // held() reports false, so callers give up instead of working unlocked.
    explicit FileLock(bool exclusive) {
        std::error_code error;
        std::filesystem::create_directories(folder(), error);
        fd_ = open((folder() / "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Asks for one byte past the limit so an oversized file can be told from one exactly at it. No
// bytes with no problem text is taken as a part never written and gives an empty hive; a read
// problem, an oversized file or a parse failure gives nothing.
std::optional<Hive> load(Part part) {
    std::string problem;
    const auto bytes = win::ReadFilePrefix(partFile(part), kMostRegistryBytes + 1, &problem);
    if (!bytes) {
        if (!problem.empty()) return std::nullopt;
        return Hive{};  // a part never written is empty
    }
    if (bytes->size() > kMostRegistryBytes) return std::nullopt;
    return Hive::parse(std::string(bytes->begin(), bytes->end()));
}

}  // namespace

// Stops at each backslash in turn so every ancestor exists: "A\B\C" makes a, a\b and a\b\c. The
// last round takes the whole path, since find then returns npos and substr(0, npos) is the full
// string. An existing entry keeps its first spelling.
void Hive::createKey(std::string_view path) {
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        const auto prefix = path.substr(0, end);
        auto& key = keys_[lower(prefix)];
        if (key.path.empty()) key.path = std::string(prefix);
        if (end == std::string_view::npos) break;
    }
}

void Hive::setValue(std::string_view path, std::string_view name, std::string_view value) {
    createKey(path);
    // Setting a name again in another case replaces both the stored spelling and the value.
    keys_[lower(path)].values[lower(name)] = {std::string(name), std::string(value)};
}

// Descendants are the entries that start with the base plus a backslash; the map is sorted, so
// they form one run from lower_bound and erasing stops at the first key outside it. The trailing
// backslash keeps "ab" from going with "a".
void Hive::removeTree(std::string_view path) {
    const std::string base = lower(path);
    keys_.erase(base);
    const std::string below = base + "\\";
    for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);) {
        it = keys_.erase(it);
    }
}

bool Hive::hasKey(std::string_view path) const {
    return keys_.count(lower(path)) > 0;
}

std::optional<std::string> Hive::value(std::string_view path, std::string_view name) const {
    const auto key = keys_.find(lower(path));
    if (key == keys_.end()) return std::nullopt;
    const auto found = key->second.values.find(lower(name));
    if (found == key->second.values.end()) return std::nullopt;
    return found->second.second;
}

// Paths come in lower-case order, each in its first spelling.
std::vector<std::string> Hive::keyPaths() const {
    std::vector<std::string> paths;
    for (const auto& [_, key] : keys_) paths.push_back(key.path);
    return paths;
}

// Keys come out in lower-case path order, each followed by its values in lower-case name order;
// the default value, whose name is empty, is written as @.
std::string Hive::text() const {
    std::string out;
    for (const auto& [_, key] : keys_) {
        out += "[" + key.path + "]\n";
        for (const auto& [__, value] : key.values) {
            out += (value.first.empty() ? std::string("@") : quote(value.first)) + "=" + quote(value.second) +
                   "\n";
        }
    }
    return out;
}

// Blank lines are skipped. A value line before any key line, or any bad line, rejects the whole
// text rather than yield a partial hive. "@" sets the default value, a quoted name must not be
// empty, and nothing may follow the value's closing quote.
std::optional<Hive> Hive::parse(std::string_view text) {
    Hive hive;
    std::string current;
    bool inKey = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']' || !validPath(line.substr(1, line.size() - 2))) return std::nullopt;
            current = std::string(line.substr(1, line.size() - 2));
            hive.createKey(current);
            inKey = true;
            continue;
        }
        if (!inKey) return std::nullopt;
        std::string name, value;
        std::optional<std::string_view> rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else {
            rest = unquote(line, name);
            if (!rest || name.empty()) return std::nullopt;
        }
        if (rest->empty() || rest->front() != '=') return std::nullopt;
        rest = unquote(rest->substr(1), value);
        if (!rest || !rest->empty()) return std::nullopt;
        hive.setValue(current, name, value);
    }
    return hive;
}

std::filesystem::path folder() {
    // A non-empty T4_REGISTRY wins; otherwise HOME is used, or /tmp when HOME is unset or empty.
    if (const char* configured = std::getenv("T4_REGISTRY"); configured && *configured) return configured;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/state/t4/registry";
}

std::optional<std::string> value(std::string_view key, std::string_view name) {
    FileLock lock(false);
    if (!lock.held()) return std::nullopt;
    // The user part is searched first, so its value hides the machine's; a part that fails to load
    // is skipped rather than failing the lookup.
    for (Part part : {Part::User, Part::Machine}) {
        const auto hive = load(part);
        if (!hive) continue;
        if (auto found = hive->value(key, name)) return found;
    }
    return std::nullopt;
}

bool keyExists(std::string_view key) {
    FileLock lock(false);
    if (!lock.held()) return false;
    for (Part part : {Part::User, Part::Machine}) {
        const auto hive = load(part);
        if (hive && hive->hasKey(key)) return true;
    }
    return false;
}

std::vector<std::string> keys(Part part) {
    FileLock lock(false);
    // An unheld lock or an unreadable part gives an empty list, the same as an empty part.
    const auto hive = lock.held() ? load(part) : std::nullopt;
    return hive ? hive->keyPaths() : std::vector<std::string>{};
}

HRESULT edit(Part part, const std::function<bool(Hive&)>& change) {
    // The exclusive lock is held from load through write, so no other edit can land between
    // reading the part and replacing it.
    FileLock lock(true);
    if (!lock.held()) return REGDB_E_WRITEREGDB;
    auto hive = load(part);
    if (!hive) return REGDB_E_READREGDB;
    // S_FALSE reports that the change declined and the file was left untouched.
    if (!change(*hive)) return S_FALSE;
    const std::string text = hive->text();
    return win::WriteFileReplacing(partFile(part),
                                   {reinterpret_cast<const uint8_t*>(text.data()), text.size()})
               ? S_OK
               : REGDB_E_WRITEREGDB;
}

void setPerUserRegistration(bool perUser) {
    perUserMode = perUser;
}

// Read at each call, so a change of mode affects only registrations made after it.
Part registrationPart() {
    return perUserMode ? Part::User : Part::Machine;
}

}  // namespace com::registry
