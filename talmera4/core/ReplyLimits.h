#pragma once

#include <chrono>
#include <optional>

// How long the instrument clients wait for a reply before the request fails. The limits are deliberate: a
// server that stalls or drips its reply fails the request instead of holding the client's lock (and the
// camera or microscope with it) for ever. TALMERA4_TIMEOUT_SCALE=N, a whole number from 1 to 100, multiplies
// every limit for slow instruments.
inline constexpr std::chrono::milliseconds kTemReplyLimit{120000};      // the whole 56-byte reply
inline constexpr std::chrono::milliseconds kTvFrameLimit{10000};        // the whole 512 x 512 frame
inline constexpr std::chrono::milliseconds kEmFirstChunkMargin{60000};  // beyond the exposure time
inline constexpr std::chrono::milliseconds kEmChunkLimit{30000};        // each later chunk

inline constexpr const char* kTimeoutScaleVariable = "TALMERA4_TIMEOUT_SCALE";

// The scale a value of the variable asks for; nothing when it is not a whole number from 1 to 100.
std::optional<int> ParseTimeoutScale(const char* text);

// The limit times the scale the environment asks for; an unset or bad variable leaves it as it is (a bad
// one is reported once on standard error).
std::chrono::milliseconds ScaledLimit(std::chrono::milliseconds limit);
