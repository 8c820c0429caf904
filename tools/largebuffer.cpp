#include "tools/largebuffer.h"

#include <sys/mman.h>

#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    // Whole huge pages; the advice is only a hint and may be refused.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    m_data.reset(std::aligned_alloc(kHugePage, rounded));
    if (!m_data) throw std::bad_alloc();
    madvise(m_data.get(), rounded, MADV_HUGEPAGE);
}
