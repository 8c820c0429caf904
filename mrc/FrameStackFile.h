#pragma once

// A stack of frames of one size in an MRC file: the 1024-byte header at 0, the extended header after it, and
// frame i at framesAt + i x frameBytes, placed by its number. The header on disk counts only frames that are
// whole on disk: its writer writes the header that counts a frame once the frame's bytes are written, and
// after a failure CutToCountedFrames ends the file after the frames that header counts, so that a stack cut
// short is read as the frames it holds.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "mrc/mrcheader.h"

namespace mrc {

// Writes all of `parts` at `offset` of fd with positioned writes, going on after a write that took only a
// part
// (`parts` is consumed): 0, or the errno of the failure (EIO for a write that took nothing).
int WriteAllAt(int fd, std::span<iovec> parts, std::int64_t offset);
int WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset);

class FrameStackFile {
public:
    // The file of fd, which stays the caller's to close, with frames of frameBytes from framesAt on.
    FrameStackFile(int fd, std::int64_t framesAt, std::int64_t frameBytes);

    // Frames of another size from now on: every frame, those counted too, is placed by it.
    void SetFrameBytes(std::int64_t frameBytes) { frameBytes_ = frameBytes; }

    // Each returns 0 or the errno of the failure.
    // The header at 0; from then on it is the one the file's frames are counted by (its nz).
    int WriteHeader(const MRCHeader& header);
    // Bytes of the extended header at `offset` from its start.
    int WriteExtended(std::int64_t offset, const void* data, std::size_t size);
    // Frame i: frameBytes in one piece, or its rows in the order given.
    int WriteFrame(std::int32_t i, const void* pixels);
    int WriteFrameRows(std::int32_t i, std::span<iovec> rows);
    // Commits what was written to the disk.
    int Commit();
    // Ends the file after the frames that the header on disk counts: a frame cut short, or written past
    // them, goes; a file whose header was never written is left empty.
    int CutToCountedFrames();

private:
    int fd_;
    std::int64_t framesAt_;
    std::int64_t frameBytes_;
    bool headerWritten_ = false;
    std::int32_t countedFrames_ = 0;
};

}  // namespace mrc
