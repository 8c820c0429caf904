#include "tools/toolio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/win/InputFile.h"

namespace toolio {

void print(std::ostream& os, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(n > 0 ? n + 1 : 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    os << text.data();
}

void printLines(std::ostream& os, std::initializer_list<const char*> lines) {
    for (const char* line : lines) os << line << '\n';
}

void printSystemError(std::ostream& os, const char* text) {
    os << text << ": " << std::strerror(errno) << '\n';
}

bool openInput(MRC& in, const char* path, std::ostream& out, HeaderCheck check) {
    win::InputFile input(path);
    if (input.State() == win::InputFile::Status::NotRegular) {
        print(out, "%s. Abort\n", input.Problem().c_str());
        return false;
    }
    if (in.open(input.TakeStream()) < 1) {
        in.close();
        print(out, "Failed to read %s . Abort\n", path);
        return false;
    }
    MRCHeader header;
    in.getHeader(&header);
    std::string broken = check(header, input.Size());
    if (!broken.empty()) {
        in.close();
        print(out, "Invalid MRC file %s: %s. Abort\n", path, broken.c_str());
        return false;
    }
    return true;
}

namespace {

// As many links in a row as the system itself follows.
constexpr int kMostLinks = 40;

// The path of the file that `path` names once symbolic links are followed, even when the last link names a
// file that does not exist yet; empty, with errno set, when the links do not end or cannot be read.
std::string followLinks(std::string path) {
    namespace fs = std::filesystem;
    for (int depth = 0; depth < kMostLinks; ++depth) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        fs::path link = fs::read_symlink(path, error);
        if (error) {
            errno = error.value();
            return {};
        }
        // A relative link counts from the folder of the link; an absolute one replaces the path.
        path = (fs::path(path).parent_path() / link).string();
    }
    errno = ELOOP;
    return {};
}

}  // namespace

bool OutputFile::open(MRC& file) {
    // A pipe or a device cannot be replaced by a file and is written as it stands.
    struct stat info;
    if (stat(m_target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return file.open(m_target.c_str(), "wb") != 0;
    std::string replaced = followLinks(m_target);
    if (replaced.empty()) return false;
    m_replacing = std::make_unique<win::ReplacingFile>(replaced);
    return file.open(m_replacing->NewStream()) != 0;
}

bool OutputFile::commit(MRC& file) {
    if (!file.close()) return false;
    return !m_replacing || m_replacing->Commit();
}

}  // namespace toolio
