/*
 * Holds the byte-level parts of RecordWriter and RecordReader, and two file helpers used by
 * settings records. ReadFilePrefix reads at most a given number of bytes from a file.
 * WriteFileReplacing writes bytes through a ReplacingFile and commits it.
 */
#include "platform/win/Records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/win/InputFile.h"
#include "platform/win/ReplacingFile.h"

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

// Take only checks the fit and does not advance offset_, so the caller advances after copying.
// Once a field fails, complete_ stays false and every later field is skipped too. offset_ never
// passes the size, so the subtraction cannot wrap.
bool RecordReader::Take(size_t size) {
    if (!complete_ || bytes_.size() - offset_ < size) {
        complete_ = false;
        return false;
    }
    return true;
}

void RecordReader::Chars(char* field, size_t size) {
    // A zero size is skipped, because size - 1 would index before the field.
    if (size == 0 || !Take(size)) return;
    std::memcpy(field, bytes_.data() + offset_, size);
    // The NUL is forced even when the stored bytes held none, so the field always ends in one.
    field[size - 1] = '\0';
    offset_ += size;
}

std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& path, size_t maxBytes,
                                                   std::string* problem) {
    InputFile input(path);
    if (problem) *problem = input.Problem();
    File file(input.TakeStream());
    if (!file) return std::nullopt;
    // Grows by chunks as the bytes come, so that a small file under a large limit costs only its size.
    constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> bytes;
    while (bytes.size() < maxBytes) {
        const size_t had = bytes.size();
        const size_t want = std::min(kChunk, maxBytes - had);
        bytes.resize(had + want);
        // Example: with maxBytes 100000, it asks for 65536 and then 34464 bytes; a short read ends
        // the loop at end of file or on error.
        const size_t got = std::fread(bytes.data() + had, 1, want, file.get());
        bytes.resize(had + got);
        if (got < want) break;
    }
    // Tells a read error from a plain end of file.
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    ReplacingFile file(path);
    for (size_t done = 0; file.IsOpen() && done < bytes.size();) {
        const ssize_t wrote = ::write(file.Descriptor(), bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a zero-byte write counts as failure so that the loop
        // cannot spin.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    // An early return leaves the uncommitted file to the ReplacingFile destructor, which removes
    // it; Commit also returns false when the file never opened.
    return file.Commit();
}

}  // namespace win
