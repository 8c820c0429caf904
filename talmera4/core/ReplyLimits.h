#pragma once

#include <chrono>
#include <optional>

#include "protocol/InstrumentReply.h"

// The instrument clients' reply limits as the operator program applies them: TALMERA4_TIMEOUT_SCALE=N, a
// whole number from 1 to 100, multiplies every limit for slow instruments.
inline constexpr const char* kTimeoutScaleVariable = "TALMERA4_TIMEOUT_SCALE";

// The scale a value of the variable asks for; nothing when it is not a whole number from 1 to 100.
std::optional<int> ParseTimeoutScale(const char* text);

// The limit times the scale the environment asks for; an unset or bad variable leaves it as it is (a bad
// one is reported once on standard error).
std::chrono::milliseconds ScaledLimit(std::chrono::milliseconds limit);
