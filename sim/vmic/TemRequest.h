#pragma once

#include <cstdint>

#include "protocol/TemMessage.h"

namespace vmic {

// A TEM request record with the fields a command sends.
inline TemMessage TemRequest(int32_t command, double value1 = 0.0, double value2 = 0.0, int32_t mode = 0,
                             uint8_t flag = 0) {
    TemMessage message;
    message.command = command;
    message.value1 = value1;
    message.value2 = value2;
    message.mode = mode;
    message.flag = flag;
    return message;
}

}  // namespace vmic
