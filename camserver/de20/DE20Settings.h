#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/Records.h"

// KestrinDE20's settings "\DECameraSetting.dat": 1068 bytes, little-endian, no header, the fields in this
// order. The dialog's stored fields are these values.
struct DE20SettingsRecord {
    static constexpr size_t kSize = 1068;
    static constexpr size_t kSuffixBytes = 1024;

    int32_t emCameraIndex = 0;
    int32_t tvCameraIndex = 0;
    int32_t framesPerSecond = 25;  // 1..100
    std::string suffix = "stack";  // at most 1023 characters
    int32_t filmNumber = 0;
    int32_t saveMovie = 0;
    // 0 none, 1 dark, 2 dark and gain; 2 is what the selectors show at start.
    int32_t emCorrection = 2;
    int32_t tvCorrection = 2;
    int32_t emExportRefs = 0;
    int32_t tvExportRefs = 0;
    float emRefExposure = 2.0f;  // seconds
    float tvRefExposure = 2.0f;

    void Fields(win::RecordFields& fields);
};

// Offsets of the record's fields, as the file has them.
namespace de20settings {
inline constexpr size_t kSuffixOffset = 12;
inline constexpr size_t kFilmNumberOffset = kSuffixOffset + DE20SettingsRecord::kSuffixBytes;
inline constexpr size_t kEmCorrectionOffset = kFilmNumberOffset + 8;
inline constexpr size_t kEmRefExposureOffset = kEmCorrectionOffset + 16;
static_assert(kFilmNumberOffset == 1036);
static_assert(kEmCorrectionOffset == 1044);
static_assert(kEmRefExposureOffset == 1060);
static_assert(kEmRefExposureOffset + 2 * sizeof(float) == DE20SettingsRecord::kSize);
}  // namespace de20settings
