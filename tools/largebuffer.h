#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

// An array for large buffers that reads and conversions fill: not zeroed first, and backed by huge pages
// where the system allows, so that filling and streaming through it takes few page faults and TLB misses.
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t bytes);

    template <typename T>
    T* as() const {
        return static_cast<T*>(m_data.get());
    }
    bool empty() const { return !m_data; }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, Free> m_data;
};
