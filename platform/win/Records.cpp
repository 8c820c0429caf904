#include "platform/win/Records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace win {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void RecordWriter::Chars(char* field, size_t size) {
    const auto* begin = reinterpret_cast<const uint8_t*>(field);
    bytes_.insert(bytes_.end(), begin, begin + size);
}

bool RecordReader::Take(size_t size) {
    if (!complete_ || bytes_.size() - offset_ < size) {
        complete_ = false;
        return false;
    }
    return true;
}

void RecordReader::Chars(char* field, size_t size) {
    if (size == 0 || !Take(size)) return;
    std::memcpy(field, bytes_.data() + offset_, size);
    field[size - 1] = '\0';
    offset_ += size;
}

std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& path, size_t maxBytes) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes(maxBytes);
    size_t got = std::fread(bytes.data(), 1, maxBytes, file.get());
    if (std::ferror(file.get())) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::string temporary = path.string() + ".XXXXXX";
    int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return false;
    ::fchmod(descriptor, 0644);
    File file(::fdopen(descriptor, "wb"));
    if (!file) {
        ::close(descriptor);
        std::remove(temporary.c_str());
        return false;
    }
    bool written =
        (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size()) &&
        std::fflush(file.get()) == 0 && ::fsync(descriptor) == 0;
    written = std::fclose(file.release()) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace win
