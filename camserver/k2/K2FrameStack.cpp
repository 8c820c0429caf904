/*
 * Sizes, names, creates and fills the frame-stack files of dose-fragmentation acquisitions.
 * ChooseStackName picks a free path. CreateStackFile then checks the size limit and the disk space
 * and writes the header (and, in mode 5, the gain map) before the camera is asked for anything.
 * StackWriterThread pulls frames from a StackFrameSource into that file, shrinks the header when
 * frames are missing, logs a row, calls the hooks and sends the notice through SendStackName.
 * StackFrameCount feeds the header, the size estimate and the writer alike, so all three agree on
 * nz.
 */
#include "camserver/k2/K2FrameStack.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "camserver/common/ServerLog.h"
#include "mrc/FrameStackFile.h"
#include "platform/win/FormatText.h"
#include "platform/win/Socket.h"
#include "protocol/CtfFindMessage.h"

namespace {

// Frames, and in mode 5 the gain map, start this many bytes into the file.
constexpr int64_t kHeaderBytes = sizeof(MRCHeader);
// Deadline for the notice's send, counted from the moment sendAll starts.
constexpr std::chrono::milliseconds kNoticeSendLimit{5000};

}  // namespace

int32_t StackFrameCount(float exposureSeconds, float frameExposureSeconds) {
    // The negated comparisons also turn away NaN, which any plain comparison would let through.
    if (!(frameExposureSeconds > 0.0f) || !(exposureSeconds > 0.0f)) return 0;
    // Both come from whole milliseconds: compared in whole microseconds, a float's rounding cannot lose a
    // frame of a long stack.
    const double exposure = std::round(double{exposureSeconds} * 1e6);
    // Rounding to whole microseconds makes the quotient exact for millisecond inputs; for example
    // 0.9 s and 0.3 s become 900000 and 300000.
    const double frame = std::round(double{frameExposureSeconds} * 1e6);
    // A positive frame exposure under half a microsecond rounds to 0 here, and gives 0 frames
    // instead of a division by zero.
    if (frame < 1.0) return 0;
    // The 1e-4 keeps a quotient that lands just under a whole number from losing a frame; 1.0 s /
    // 0.3 s gives 3.333 and floors to 3.
    const double frames = std::floor(exposure / frame + 1e-4);
    // Very long stacks in tiny frames are clamped; 3000 s in 1 µs frames would be 3e9 frames,
    // above INT32_MAX.
    return frames >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

std::string StackPath(const std::string& prefix, int32_t filmNumber) {
    // %04d pads to at least four digits: prefix "run" with film 7 gives "run0007.mrc", and film
    // 12345 gives "run12345.mrc".
    return prefix + win::FormatText("%04d.mrc", filmNumber);
}

namespace {

// True when anything is at path, a symlink (dangling or not) included.
bool NameTaken(const std::string& path) {
    // The error_code overload never throws. symlink_status does not follow links, so a dangling
    // link counts as taken, and a lookup that fails for another reason reports file_type::none,
    // which also counts as taken.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::optional<StackName> ChooseStackName(const std::string& prefix, int32_t filmNumber, ServerLog& log) {
    // Negative numbers are refused outright rather than formatted into names.
    if (filmNumber < 0) {
        log.AddRow(ServerLog::kOwnAddress, "Failed",
                   win::FormatText("Film No. %d is negative: no stack is named from it", filmNumber));
        return std::nullopt;
    }
    int32_t film = filmNumber;
    // Numbers are tried upward; for example, with s0003.mrc and s0004.mrc present, film 3 becomes
    // s0005.mrc with next number 6.
    while (NameTaken(StackPath(prefix, film))) {
        // The check comes before the increment, so film never overflows past INT32_MAX.
        if (film == INT32_MAX) {
            log.AddRow(ServerLog::kOwnAddress, "Failed",
                       win::FormatText("No stack name is free from %s to the largest film number %d",
                                       StackPath(prefix, filmNumber).c_str(), INT32_MAX));
            return std::nullopt;
        }
        ++film;
    }
    if (film != filmNumber) {
        log.AddLog(win::FormatText("%s exists; the stack takes film number %d",
                                   StackPath(prefix, filmNumber).c_str(), film));
    }
    if (film == INT32_MAX)
        log.AddLog(win::FormatText(
            "Film No. %d is the largest: the next stack cannot take a number of its own", INT32_MAX));
    // The next number stays at INT32_MAX instead of wrapping. CreateStackFile opens with O_EXCL,
    // so a name taken between this check and creation fails the creation instead of being
    // overwritten.
    return StackName{StackPath(prefix, film), film, film == INT32_MAX ? film : film + 1};
}

MRCHeader K2FrameStackHeader(int32_t nx, int32_t ny, int32_t nz, int32_t mode) {
    MRCHeader header{};
    setSectionFields(header, nx, ny, nz, mode);
    // nsymbt is the extended header's byte count: nx*ny four-byte floats of gain in mode 5, and
    // none otherwise.
    header.nsymbt = mode == 5 ? nx * ny * 4 : 0;
    return header;
}

uint64_t StackFileBytes(const StackJob& job) {
    // Computed in 64 bits from widths clamped at 0, so negative sizes give 0 bytes and large sizes
    // do not overflow.
    const auto pixels =
        static_cast<uint64_t>(std::max(job.width, 0)) * static_cast<uint64_t>(std::max(job.height, 0));
    const auto frames = static_cast<uint64_t>(StackFrameCount(job.exposureSeconds, job.frameExposureSeconds));
    // For example, 4096 x 4096 with 10 frames: mode 2 gives header + 671,088,640 bytes; mode 5
    // gives header + 67,108,864 of gain + 167,772,160 of one-byte frames.
    return kHeaderBytes + (job.mode == 5 ? pixels * 4 + frames * pixels : frames * pixels * 4);
}

namespace {

// Why the job's stack is not begun: larger than allowed, or than the free space of its folder.
std::optional<std::string> StackTooLarge(const StackJob& job) {
    constexpr double kMiB = 1024.0 * 1024.0;
    const uint64_t bytes = StackFileBytes(job);
    // The configured limit is checked first, so it is reported even when the disk has room.
    if (bytes > job.largestBytes) {
        return win::FormatText("its %.1f MiB pass the largest stack of %.0f MiB", bytes / kMiB,
                               job.largestBytes / kMiB);
    }
    std::filesystem::path folder = std::filesystem::path(job.path).parent_path();
    // A bare file name has an empty parent; "." makes statvfs look at the working directory.
    if (folder.empty()) folder = ".";
    struct statvfs disk {};
    // When statvfs fails, the disk check is skipped and the stack is allowed.
    if (::statvfs(folder.c_str(), &disk) == 0) {
        // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
        const uint64_t free = uint64_t{disk.f_bavail} * disk.f_frsize;
        if (free < bytes)
            return win::FormatText("its %.1f MiB do not fit the %.1f MiB free on its disk", bytes / kMiB,
                                   free / kMiB);
    }
    return std::nullopt;
}

// The job's frames in the file fd: after the header and, in mode 5, the gain map.
mrc::FrameStackFile StackFileOf(int fd, const StackJob& job, const MRCHeader& header) {
    // 64-bit, with 1 byte per pixel in mode 5 and 4 otherwise.
    const int64_t frameBytes = int64_t{job.width} * job.height * (job.mode == 5 ? 1 : 4);
    // Frame i is placed after the header and the extended header, which is the gain map in mode 5
    // and empty in mode 2.
    return mrc::FrameStackFile(fd, kHeaderBytes + header.nsymbt, frameBytes);
}

}  // namespace

win::FileDescriptor CreateStackFile(const StackJob& job, ServerLog& log) {
    // The size check runs before open, so a refused stack leaves nothing to remove.
    if (const auto tooLarge = StackTooLarge(job)) {
        log.AddRow(ServerLog::kOwnAddress, "Failed",
                   win::FormatText("Dose fragmentation stack: %s is not saved: %s", job.path.c_str(),
                                   tooLarge->c_str()));
        return {};
    }
    const MRCHeader header = K2FrameStackHeader(
        job.width, job.height, StackFrameCount(job.exposureSeconds, job.frameExposureSeconds), job.mode);
    // Created exclusively, no link at the name followed; 0666 leaves the mode to the umask.
    const int fd = ::open(job.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    win::FileDescriptor file(fd);
    // errno is taken right after open, before later calls could change it.
    int error = file.Valid() ? 0 : errno;
    // Built even for a failed open, but used only while error is 0.
    mrc::FrameStackFile stack = StackFileOf(file.Get(), job, header);
    if (error == 0) error = stack.WriteHeader(header);
    if (error == 0 && job.mode == 5) {
        const auto pixels = static_cast<size_t>(job.width) * static_cast<size_t>(job.height);
        std::vector<float> ones;
        const std::vector<float>* gain = &job.gain;
        // An empty gain, or one of another size, is replaced by 1.0 everywhere; 4096 x 4096 needs
        // 16,777,216 floats.
        if (job.gain.size() != pixels) {
            log.AddLog(win::FormatText("No gain reference: the gain map of %s is 1.0", job.path.c_str()));
            ones.assign(pixels, 1.0f);
            gain = &ones;
        }
        error = stack.WriteExtended(0, gain->data(), pixels * sizeof(float));
    }
    if (error == 0) return file;
    // Only a file this call opened is removed. When open failed (for example EEXIST), the name
    // belongs to something else and must not be unlinked.
    if (file.Valid()) {
        file.Close();
        ::unlink(job.path.c_str());
    }
    log.AddRow(ServerLog::kOwnAddress, "Failed",
               win::FormatText("Failed to create %s: %s", job.path.c_str(), std::strerror(error)));
    return {};
}

// Only removes a file that is still open in the job, so a path this job never created is left
// alone.
void DiscardStackFile(StackJob& job) {
    if (!job.file.Valid()) return;
    job.file.Close();
    ::unlink(job.path.c_str());
}

// The job is taken by value, so the thread owns the file descriptor and closes it itself.
int32_t StackWriterThread(StackJob job, StackFrameSource& source, const StackWriterHooks& hooks,
                          ServerLog& log) {
    // Same count as CreateStackFile used, so the header written then matches unless frames go
    // missing.
    const int32_t nz = StackFrameCount(job.exposureSeconds, job.frameExposureSeconds);
    // Kept as a local copy so that nz can be lowered and the header rewritten.
    MRCHeader header = K2FrameStackHeader(job.width, job.height, nz, job.mode);
    mrc::FrameStackFile stack = StackFileOf(job.file.Get(), job, header);

    std::string failure;  // why the stack is not whole
    auto fail = [&](const std::string& why) {
        // Only the first reason is kept and hooks.failed fires once; later failures are dropped.
        if (!failure.empty()) return;
        failure = why;
        if (hooks.failed) hooks.failed();
    };
    bool over = false;
    // The over flag makes the hook fire once, whether the camera signals the end or the loop ends
    // first.
    auto exposureOver = [&] {
        if (!over && hooks.exposureOver) hooks.exposureOver();
        over = true;
    };
    // With no file, the loop still pulls frames, so the camera's exposure is drained and
    // exposureOver still fires.
    if (!job.file.Valid()) fail("the file was not created");
    int32_t written = 0;
    for (int32_t i = 0; i < nz; ++i) {
        bool exposureDone = false;
        const uint8_t* frame = source.GetNextFrame(exposureDone);
        if (frame == nullptr) {
            // Frame numbers in the message are 1-based.
            fail(source.Cut() ? std::string("the close cut the stack")
                              : win::FormatText("frame %d did not come", i + 1));
            break;
        }
        // After a write failure, frames are still taken from the camera but no longer written.
        if (failure.empty()) {
            if (const int error = stack.WriteFrame(i, frame)) {
                fail(std::strerror(error));
            } else {
                ++written;
            }
        }
        if (exposureDone) exposureOver();
    }
    // Covers a loop that broke early or a source that never set exposureDone, including nz of 0.
    exposureOver();

    if (job.file.Valid()) {
        // The header counts the frames on disk, and nothing of a frame cut short stays after them.
        if (written != nz) {
            // For example, nz 40 with a write failure at frame 26: the header is rewritten with nz
            // 25 and the file is cut after frame 25.
            header.nz = written;
            int error = stack.WriteHeader(header);
            if (error == 0) error = stack.CutToCountedFrames();
            if (error != 0)
                fail(win::FormatText("its header still counts %d frames (%s)", nz, std::strerror(error)));
        }
        // An error reported by close, such as a deferred write error, also makes the stack count
        // as failed.
        if (const int error = job.file.Close()) fail(std::strerror(error));
        // A stack without a single frame holds nothing of the exposure: no file of it is left.
        if (written == 0 && nz > 0) ::unlink(job.path.c_str());
    }
    if (failure.empty()) {
        log.AddRow(ServerLog::kOwnAddress, "Save",
                   win::FormatText("Dose fragmentation stack: %s", job.path.c_str()));
    } else if (written == 0) {
        log.AddRow(ServerLog::kOwnAddress, "Failed",
                   win::FormatText("Dose fragmentation stack: %s is not saved: %s", job.path.c_str(),
                                   failure.c_str()));
    } else {
        log.AddRow(ServerLog::kOwnAddress, "Failed",
                   win::FormatText("Dose fragmentation stack: %s holds %d of %d frames: %s", job.path.c_str(),
                                   written, nz, failure.c_str()));
    }
    // The camera is given back before the notice, whose connect and send can take seconds.
    if (hooks.finished) hooks.finished();
    // Only a whole stack gets a notice.
    if (failure.empty() && job.notice.enabled) SendStackName(job.notice, job.path, log);
    return written;
}

bool SendStackName(const StackNotice& notice, const std::string& path, ServerLog& log) {
    const auto message = CtfFindMessage::ForPath(path);
    // ForPath gives nothing for a path too long for the message.
    if (!message) {
        log.AddLog(win::FormatText("Stack path too long for the stack notice: %s", path.c_str()));
        return false;
    }
    platform::TcpSocket socket = platform::TcpSocket::connect(notice.address, notice.port);
    const CtfFindMessage::Bytes bytes = message->Encode();
    // An invalid socket or a send that misses the deadline gives a log line and false; nothing is
    // retried.
    if (!socket.valid() ||
        !socket.sendAll(bytes.data(), bytes.size(), platform::DeadlineAfter(kNoticeSendLimit))) {
        log.AddLog(
            win::FormatText("Failed to send the stack name to %s:%d", notice.address.c_str(), notice.port));
        return false;
    }
    return true;
}
