#pragma once

#include <cstdint>

namespace com {

// The operations a client sends over an object's connection. The first message creates the
// object; kOpCall (Interface.h) carries a member call. Replies start with an HRESULT.
constexpr std::uint8_t kOpCreate = 1;
constexpr std::uint8_t kOpQueryInterface = 2;

}  // namespace com
