#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace com {

// Leaves new elements uninitialised: message buffers are always written before they are read,
// and zeroing megabytes of image data first would double the cost of a transfer.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

using Buffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace com
