#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/Records.h"

// KestrinGatanK2's settings "\K2CameraSetting.dat": 1212 bytes, little-endian, no header, the fields in
// this order. The dialog's fields are these values. The largest stack came last, after the 1208 bytes of the
// first fields: a file without it is read with its default, and a reader of the first fields only reads
// them as they were.
struct ServerSettingsRecord {
    static constexpr size_t kSize = 1212;
    static constexpr size_t kPrefixBytes = 1024;
    static constexpr size_t kAddressBytes = 128;

    int32_t tvExposureMs = 80;
    int32_t tvBinning = 2;
    int32_t tvLeft = 0;
    int32_t tvRight = 1023;
    int32_t tvTop = 0;
    int32_t tvBottom = 1023;
    int32_t darkFrameCount = 10;
    int32_t brightFrameCount = 10;
    int32_t tvProcessing = 2;
    int32_t imagingMode = 1;  // 1-5
    int32_t frameExposureMs = 250;
    std::string stackPrefix;  // at most 1023 characters; the default is the program folder's
    int32_t filmNumber = 1;
    int32_t sendStackNotice = 1;
    std::string ctfFindAddress = "127.0.0.1";  // at most 127 characters
    int32_t ctfFindPort = 6006;                // stored in 16 bits
    int32_t asyncStack = 1;                    // stored in one byte
    int32_t eightBitStack = 0;                 // stored in one byte
    // The largest frame stack written, header and gain map included: a stack request beyond it fails before
    // the camera is asked. 16 GiB hold 280 float frames of the whole K2 sensor.
    int32_t largestStackMiB = 16384;

    void Fields(win::RecordFields& fields);
};

// Offsets of the record's fields, as the file has them.
namespace k2settings {
inline constexpr size_t kStackPrefixOffset = 44;
inline constexpr size_t kFilmNumberOffset = kStackPrefixOffset + ServerSettingsRecord::kPrefixBytes;
inline constexpr size_t kAddressOffset = kFilmNumberOffset + 8;
inline constexpr size_t kPortOffset = kAddressOffset + ServerSettingsRecord::kAddressBytes;
inline constexpr size_t kLargestStackOffset = kPortOffset + 2 + 1 + 1;
static_assert(kFilmNumberOffset == 1068);
static_assert(kAddressOffset == 1076);
static_assert(kPortOffset == 1204);
static_assert(kLargestStackOffset == 1208);
static_assert(kLargestStackOffset + 4 == ServerSettingsRecord::kSize);
}  // namespace k2settings

// "<program folder>/tmp_TalmeraDoseFragStack.mrc"
std::string DefaultStackPrefix();
