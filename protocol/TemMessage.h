#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Command codes of the TEM server; codes not listed are not used by the system.
enum TemCommand : int32_t {
    TEM_GET_STAGE_X = 1,
    TEM_GET_STAGE_Y = 2,
    TEM_GET_STAGE_Z = 3,
    TEM_GET_STAGE_ALPHA = 4,
    TEM_SET_STAGE_X = 5,
    TEM_SET_STAGE_Y = 6,
    TEM_SET_STAGE_XY = 7,
    TEM_SET_STAGE_Z = 8,
    TEM_SET_STAGE_ALPHA = 9,
    TEM_GET_MAG = 10,
    TEM_GET_DEFOCUS = 12,
    TEM_GET_SPOT = 16,
    TEM_SET_DEFOCUS = 22,
    TEM_RESET_DEFOCUS = 23,
    TEM_LOWER_SCREEN = 25,
    TEM_LIFT_SCREEN = 26,
    TEM_GET_INTENSITY = 34,
    TEM_SET_INTENSITY = 35,
    TEM_GET_HT = 37,
    TEM_BLANK_BEAM = 38,
    TEM_SET_BEAM_SHIFT = 39,
    TEM_GET_BEAM_SHIFT_X = 40,
    TEM_GET_BEAM_SHIFT_Y = 41,
    TEM_SET_DIFF_BEAM_SHIFT = 42,
    TEM_GET_DIFF_BEAM_SHIFT_X = 43,
    TEM_GET_DIFF_BEAM_SHIFT_Y = 44,
    TEM_CLOSE_COL_VALVES = 45,
    TEM_OPEN_COL_VALVES = 46,
    TEM_SET_LOW_DOSE_MODE = 48,
    TEM_GET_LOW_DOSE_MODE = 49,
};

// The 56-byte request and reply of the TEM server; the reply overwrites the request.
struct TemMessage {
    int32_t command = 0;
    uint8_t reserved4[4] = {};
    double value1 = 0.0;
    double value2 = 0.0;
    int32_t intValue = 0;  // magnification
    uint8_t reserved28[4] = {};
    uint8_t flag = 0;  // blank on/off; 0 with set-defocus and set-intensity
    uint8_t reserved33 = 0;
    int16_t shortValue = 0;  // high tension (kV), spot size
    uint8_t reserved36[4] = {};
    int32_t mode = 0;  // low-dose mode
    uint8_t reserved44[4] = {};
    uint8_t reserved48 = 0;  // the client sends 0 here and ignores the reply's value
    uint8_t reserved49[7] = {};
};

inline constexpr size_t kTemMessageSize = 56;
static_assert(sizeof(TemMessage) == kTemMessageSize);
static_assert(offsetof(TemMessage, value1) == 8 && offsetof(TemMessage, value2) == 16);
static_assert(offsetof(TemMessage, intValue) == 24 && offsetof(TemMessage, flag) == 32);
static_assert(offsetof(TemMessage, shortValue) == 34 && offsetof(TemMessage, mode) == 40);
static_assert(offsetof(TemMessage, reserved48) == 48);

inline constexpr int kTemCommandPort = 6001;
inline constexpr int kTemQueryPort = 6002;

using TemMessageBytes = std::array<uint8_t, kTemMessageSize>;

// Every byte, reserved ones included, so that a reply read back keeps what the server put there.
TemMessageBytes EncodeTemMessage(const TemMessage& message);
TemMessage DecodeTemMessage(const uint8_t* bytes);
