/*
 * Writes an MRC frame stack with positioned writes on a descriptor the caller owns. WriteAllAt is
 * the path for every write: it calls pwritev in batches until all bytes are written, and it
 * advances the caller's iovec array past the bytes taken. WriteHeader records the frame count nz,
 * but only from a header that reached disk whole. After a failure, CutToCountedFrames truncates
 * the file to that count. Commit flushes data with fdatasync.
 */
#include "mrc/FrameStackFile.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mrc {

int WriteAllAt(int fd, std::span<iovec> parts, std::int64_t offset) {
    std::size_t first = 0;
    while (first < parts.size()) {
        // Each call passes at most IOV_MAX entries, the limit pwritev accepts, so a longer span
        // goes out over several calls.
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
        const ssize_t written = ::pwritev(fd, parts.data() + first, count, static_cast<off_t>(offset));
        if (written < 0) {
            // A write interrupted by a signal is retried with the same parts and offset.
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that reports zero bytes would make no progress, so the call ends with EIO.
        if (written == 0) return EIO;
        offset += written;
        // Consumes the written bytes from the front. For example, parts of 10 and 20 bytes with 15
        // written: the first part empties and first moves to 1, and the second part's base
        // advances by 5, leaving 15 bytes.
        for (auto left = static_cast<std::size_t>(written); left > 0 && first < parts.size();) {
            iovec& part = parts[first];
            const std::size_t taken = std::min(left, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + taken;
            part.iov_len -= taken;
            left -= taken;
            if (part.iov_len == 0) ++first;
        }
    }
    return 0;
}

int WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
    // iovec's base is non-const, so the const_cast is needed even though pwritev only reads from
    // it.
    iovec part{const_cast<void*>(data), size};
    return WriteAllAt(fd, std::span<iovec>(&part, 1), offset);
}

FrameStackFile::FrameStackFile(int fd, std::int64_t framesAt, std::int64_t frameBytes)
    : fd_(fd), framesAt_(framesAt), frameBytes_(frameBytes) {}

int FrameStackFile::WriteHeader(const MRCHeader& header) {
    const int error = WriteAllAt(fd_, &header, sizeof header, 0);
    if (error == 0) {
        headerWritten_ = true;
        // nz is taken only after the whole header reached disk, so a cut never trusts a header
        // that failed to write.
        countedFrames_ = header.nz;
    }
    return error;
}

int FrameStackFile::WriteExtended(std::int64_t offset, const void* data, std::size_t size) {
    return WriteAllAt(fd_, data, size, static_cast<std::int64_t>(sizeof(MRCHeader)) + offset);
}

int FrameStackFile::WriteFrame(std::int32_t i, const void* pixels) {
    // The int64 multiplication widens i. For example, frame 3 of 4096 bytes with frames at 2048
    // starts at 14336.
    return WriteAllAt(fd_, pixels, static_cast<std::size_t>(frameBytes_), framesAt_ + i * frameBytes_);
}

int FrameStackFile::WriteFrameRows(std::int32_t i, std::span<iovec> rows) {
    return WriteAllAt(fd_, rows, framesAt_ + i * frameBytes_);
}

int FrameStackFile::Commit() {
    return ::fdatasync(fd_) == 0 ? 0 : errno;
}

int FrameStackFile::CutToCountedFrames() {
    // A negative nz counts as zero frames. For example, nz 2 with frames of 512 bytes at 1024 ends
    // the file at 2048.
    const std::int64_t end = headerWritten_ ? framesAt_ + std::max(countedFrames_, 0) * frameBytes_ : 0;
    return ::ftruncate(fd_, static_cast<off_t>(end)) == 0 ? 0 : errno;
}

}  // namespace mrc
