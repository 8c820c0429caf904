// The values the TEM server answers to the get commands, each checked against what a microscope can hold
// before any module writes it into an image's labels or adds a move to it.
#pragma once

#include <cstdint>
#include <optional>

#include "talmera4/core/ModuleContext.h"

enum class TemAnswer {
    Value,     // the value is one a microscope can hold
    Failed,    // the request failed; nothing was read
    Cut,       // the program's own close cut the request; nothing was read, and it is no fault
    Unusable,  // the server answered a value that is not finite or lies outside its physical range
};

// Asks the TEM server with a get command and reads its value: value1, or the magnification (intValue), or
// the high tension or spot size (shortValue). An unusable value is logged once, on the Error channel, naming
// the quantity and the value; value is set only for TemAnswer::Value.
TemAnswer AskTemValue(ModuleContext& context, int32_t command, double& value);

// AskTemValue for a module's step: the value, or nothing. A failed request is logged on the Error channel as
// "<caller>: the TEM did not answer <what>."
std::optional<double> ReadTemValue(ModuleContext& context, int32_t command, const char* caller,
                                   const char* what);

// Whether a value answered to the get command is finite and within its physical range.
bool TemValueUsable(int32_t command, double value);
