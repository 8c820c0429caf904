#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/Records.h"

// Orvane's settings "ctffind.dat": fourteen 4-byte fields, 56 bytes, little-endian, no header; loaded and
// saved as a settings record (platform/win/SettingsRecord.h).
struct CtfSettings {
    static constexpr size_t kSize = 56;

    int32_t binning = 4;
    int32_t tileSize = 128;
    float cs = 2.12f;
    float dfMax = 30000.0f;
    float dfMin = 10000.0f;
    float ht = 200.0f;
    float mag = 100000.0f;
    float resMax = 10.0f;
    float resMin = 200.0f;
    float dfStep = 500.0f;
    float wgh = 0.07f;
    int32_t port = 6000;
    float trimPercent = 0.0f;
    float pixelSize = 7.37f;

    // The fields in their order in the file.
    void Fields(win::RecordFields& fields);
};
