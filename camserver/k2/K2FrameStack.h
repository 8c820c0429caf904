#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "camserver/k2/K2CameraBackEnd.h"
#include "mrc/mrcheader.h"
#include "platform/win/FileDescriptor.h"

class ServerLog;

// Frames of a stack of `exposureSeconds` in frames of `frameExposureSeconds`: the quotient with a tolerance
// of 1e-4 frames, so that 0.9 s / 0.3 s gives 3; 0 when the frame exposure is not positive.
int32_t StackFrameCount(float exposureSeconds, float frameExposureSeconds);

// prefix + the film number formatted "%04d.mrc".
std::string StackPath(const std::string& prefix, int32_t filmNumber);

// The name a stack takes and the film number that follows it.
struct StackName {
    std::string path;
    int32_t filmNumber = 0;
    int32_t nextFilmNumber = 0;
};
// The first stack name from filmNumber on that nothing holds (a file, a folder or a symlink, a dangling one
// too: none is ever followed or replaced), with a line when it is not filmNumber's own. Film numbers end at
// the largest int: the number after it stays there, with a line, and when every name up to it is taken
// there is none, with a "Failed" row.
std::optional<StackName> ChooseStackName(const std::string& prefix, int32_t filmNumber, ServerLog& log);

// The header of a K2FrameStack: nx, ny, nz, mode 2 (float frames) or 5 (8-bit frames with the gain map of
// nx x ny floats as the extended header), cell angles 90, axes 1, 2, 3.
MRCHeader K2FrameStackHeader(int32_t nx, int32_t ny, int32_t nz, int32_t mode);

// One stack to write. It owns its file, so it is moved, never copied.
struct StackJob {
    std::string path;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 2;  // 2 or 5
    float exposureSeconds = 0;
    float frameExposureSeconds = 0;
    std::vector<float> gain;  // mode 5: width x height, or empty when the camera gave none
    StackNotice notice;
    win::FileDescriptor file{};          // the file CreateStackFile made, which the writer fills and closes
    uint64_t largestBytes = UINT64_MAX;  // the largest stack file allowed
};

// Bytes of the job's whole file: header, gain map in mode 5, and every frame.
uint64_t StackFileBytes(const StackJob& job);

// Creates the job's file (never over an existing one, never through a symlink) with its header and, in mode
// 5, the gain map (1.0 everywhere, with a row, when the camera gave none), before the camera is asked for the
// stack: a stack that cannot be saved is not acquired. A stack larger than the job's largest, or than the
// free space of its folder, is not begun. The file, or an empty one with a "Failed" row naming the reason
// ("Failed to create <path>: <reason>", "Dose fragmentation stack: <path> is not saved: ...") and nothing on
// disk.
win::FileDescriptor CreateStackFile(const StackJob& job, ServerLog& log);
// Closes and removes the job's file, when the acquisition did not start.
void DiscardStackFile(StackJob& job);

// Where the writer takes the frames from: the camera's next frame in the shared image memory.
class StackFrameSource {
public:
    virtual ~StackFrameSource() = default;
    // The bytes of the next frame (width x height x 4 in mode 2, x 1 in mode 5), or nothing when the call
    // failed or the frame is not valid. exposureDone tells that the camera's exposure is over.
    virtual const uint8_t* GetNextFrame(bool& exposureDone) = 0;
    // True once the stack has been cut on purpose (the program closes on a signal): no frame comes after it.
    virtual bool Cut() const { return false; }
};

struct StackWriterHooks {
    // The exposure is over: called exactly once per stack.
    std::function<void()> exposureOver;
    // The file is closed: the shared memory and the camera may be used again. Called before the notice.
    std::function<void()> finished;
    // The stack will not be whole (a frame did not come or a write failed): called at most once, before
    // exposureOver when the failure comes first.
    std::function<void()> failed;
};

// Fills the job's file frame after frame at 64-bit offsets. A frame that does not come, or a cut, ends the
// stack; a write that fails stops the writing while the frames are still taken from the camera. A stack that
// is not whole keeps the frames written: nz says how many and the file ends after the last, so the tools read
// it; one without any frame is removed. The row "Save", "Dose fragmentation stack: <path>" and the notice are
// for a whole stack only; any other gets the row "Failed", "Dose fragmentation stack: <path> holds <n> of
// <nz> frames: <reason>" (or "... <path> is not saved: <reason>"), the reason of a cut being "the close cut
// the stack". Returns the frames written.
int32_t StackWriterThread(StackJob job, StackFrameSource& source, const StackWriterHooks& hooks,
                          ServerLog& log);

// Sends the 208-byte notice of path to the notice's address (connect and send within 5 s each); a path of
// 200 characters or more and a failed connection give a row. True when it was sent.
bool SendStackName(const StackNotice& notice, const std::string& path, ServerLog& log);
