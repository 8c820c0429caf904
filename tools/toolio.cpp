#include "tools/toolio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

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
    if (in.open(path, "rb") < 1) {
        in.close();
        print(out, "Failed to read %s . Abort\n", path);
        return false;
    }
    struct stat info;
    MRCHeader header;
    in.getHeader(&header);
    std::string broken =
        stat(path, &info) != 0 ? std::string(std::strerror(errno)) : check(header, info.st_size);
    if (!broken.empty()) {
        in.close();
        print(out, "Invalid MRC file %s: %s. Abort\n", path, broken.c_str());
        return false;
    }
    return true;
}

OutputFile::~OutputFile() {
    if (!m_temporary.empty()) std::remove(m_temporary.c_str());
}

bool OutputFile::open(MRC& file) {
    // "x": never reuse a name some other run is writing.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = m_target + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        if (file.open(name.c_str(), "wbx") != 0) {
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool OutputFile::commit(MRC& file) {
    if (!file.close() || std::rename(m_temporary.c_str(), m_target.c_str()) != 0) return false;
    m_temporary.clear();
    return true;
}

}  // namespace toolio
