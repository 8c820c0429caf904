#pragma once

// The shared image memory between the camera server (creator and reader) and the plug-in
// (writer): a 1024-byte header, then the payload of the last operation.

#include <cstddef>
#include <cstdint>

struct SharedImageHeader {
    std::uint32_t valid;         // 1: the data holds what was asked for; 0: no data
    std::uint32_t exposureDone;  // stack frames: 1 when the camera finished the exposure
    float elapsedSecond;         // stack frames: seconds of exposure elapsed
    std::uint8_t reserved[1012];
};
static_assert(sizeof(SharedImageHeader) == 1024);
static_assert(offsetof(SharedImageHeader, valid) == 0);
static_assert(offsetof(SharedImageHeader, exposureDone) == 4);
static_assert(offsetof(SharedImageHeader, elapsedSecond) == 8);

inline constexpr std::size_t kSharedImageDataOffset = sizeof(SharedImageHeader);
inline constexpr char kSharedImageMemoryName[] = "Global\\MarlCCD_SharedMemory";
inline constexpr char kDataReadyEventName[] = "MarlCCD_K2Camera_DataReady";
