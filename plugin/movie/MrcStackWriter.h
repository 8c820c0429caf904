#pragma once

// The movie file of a dose-fractionated exposure: a 1024-byte MRC header, an extended header of 1024
// records of 128 bytes (one per frame: float 8 the frame exposure in the first record written, float 9
// the frame's mean), then the frames by number, each stored last row first. Every frame rewrites the
// header and is committed to disk, so an interrupted movie is readable up to its last frame.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mrc/FrameStackFile.h"
#include "mrc/mrcheader.h"
#include "platform/win/FileDescriptor.h"

inline constexpr std::int32_t kMovieExtendedHeaderBytes = 131072;
inline constexpr std::int32_t kMovieRecords = 1024;
inline constexpr std::int64_t kMovieDataOffset = 1024 + kMovieExtendedHeaderBytes;
inline constexpr std::uint64_t kMovieMinimumFreeBytes = 6ull * 1024 * 1024 * 1024;

using MovieFrameRecord = std::array<float, 32>;
static_assert(sizeof(MovieFrameRecord) == 128);
static_assert(kMovieExtendedHeaderBytes == kMovieRecords * sizeof(MovieFrameRecord));

class MrcStackWriter {
public:
    // Free bytes of the file system that holds `folder`, or nothing when it cannot be told.
    using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;
    static std::optional<std::uint64_t> FileSystemFreeSpace(const std::filesystem::path& folder);

    explicit MrcStackWriter(FreeSpace freeSpace = FileSystemFreeSpace);
    ~MrcStackWriter();
    MrcStackWriter(const MrcStackWriter&) = delete;
    MrcStackWriter& operator=(const MrcStackWriter&) = delete;

    // Creates the movie file; false with Error() set when the name is empty or not absolute, the folder's
    // file system has less than 6 GiB free, or the file cannot be made. An existing file is never opened.
    bool Open(const std::string& name);
    void SetMode(std::int32_t mode);
    void SetSize(std::int32_t nx, std::int32_t ny);
    // The frame exposure, stored in the record of the next frame written.
    void SetExposure(float seconds);
    // The pixels of the next frame: ny rows of nx elements of the mode.
    void SetData(const void* pixels);
    // Writes frame i and commits it; false with Error() set when it could not be written, after which
    // nothing more is written. Nothing happens (true) when no file is open.
    bool WriteFrame(std::int32_t i);
    void Close();

    bool IsOpen() const { return file.Valid(); }
    // The system's text of the last failure ("Error: Invalid file name. ", ...).
    const std::string& Error() const { return errorText; }
    // Why the last failure happened, from the file system; empty when it says nothing.
    const std::string& Reason() const { return reason; }

private:
    void ResetHeader();
    bool Fail(const char* text, int error);

    FreeSpace freeSpace;
    win::FileDescriptor file;
    // The open movie's frames; its header counts those written whole.
    std::optional<mrc::FrameStackFile> stack;
    std::int32_t nx = 0, ny = 0, mode = 2;
    MRCHeader header{};
    std::int64_t framesInMean = 0;
    bool minimumSet = false, maximumSet = false;
    MovieFrameRecord record{};
    const void* pixels = nullptr;
    std::int32_t framesInHeader = 0;  // the largest frame number written + 1
    std::string errorText, reason;
};
