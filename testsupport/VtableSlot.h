#pragma once

#include <cstdint>
#include <cstring>

namespace testing_support {

// The virtual-table slot of a virtual member function, read from its member pointer: under the
// Itanium C++ ABI that pointer holds 1 + the slot's byte offset.
template <class F>
int vtableSlot(F member) {
    static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] & 1) ? static_cast<int>((words[0] - 1) / sizeof(void*)) : -1;
}

}  // namespace testing_support
