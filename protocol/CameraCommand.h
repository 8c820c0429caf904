#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The 32-byte request of the camera-server protocol, identical on the EM and the TV port.
struct CameraCommand {
    int32_t exposureMs = 0;
    int32_t left = 0;  // read area in unbinned camera pixels, right and bottom inclusive
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t binX = 0;
    int32_t binY = 0;
    uint8_t stop = 0;  // TV port: 1 ends the live view after this request
    uint8_t reserved[3] = {0, 0, 0};
};

inline constexpr size_t kCameraCommandSize = 32;
static_assert(sizeof(CameraCommand) == kCameraCommandSize);

inline constexpr int kCameraEmPort = 6003;
inline constexpr int kCameraTvPort = 6004;
inline constexpr int kTvFrameSide = 512;
inline constexpr size_t kTvFrameBytes = 512 * 512;
inline constexpr size_t kEmChunkBytes = 1048576;

using CameraCommandBytes = std::array<uint8_t, kCameraCommandSize>;

// A command of the seven values, the stop byte given, the reserved bytes 0.
CameraCommand MakeCameraCommand(int32_t exposureMs, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t binX, int32_t binY, uint8_t stop = 0);

CameraCommandBytes EncodeCameraCommand(const CameraCommand& command);
CameraCommand DecodeCameraCommand(const uint8_t* bytes);

// Binned size of a command's read area: w = (right - left + 1) / binX, h likewise, truncated.
struct CameraImageSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CameraImageSize&) const = default;
};

// The size, or (0, 0) when the binning is below 1, the area gives no positive size, or the float image would
// hold more than INT32_MAX bytes.
CameraImageSize ImageSizeOf(const CameraCommand& command);

// True when the command gives an image (ImageSizeOf) and its read area lies inside a sensor of the given
// size.
bool CommandFitsSensor(const CameraCommand& command, int sensorWidth, int sensorHeight);

// Length of EM chunk k of an image of `total` bytes: min(total - k * C, C), 0 past the end.
int64_t EmChunkLength(int64_t total, int64_t k);
