/*
 * Holds the single process-wide shared image mapping and its manual-reset data-ready event.
 * MapSharedMemory sizes the mapping for the next operation. The header's valid word and the data
 * after kSharedImageDataOffset are then read or written under the mutex. ReleaseSharedMemory sets
 * the event when the operation's use ends.
 */
#include "camserver/k2/ImageSharedMemory.h"

#include <string>

#include "platform/win/MessageBox.h"
#include "plugin/interfaces/SharedImageHeader.h"

namespace kestrin {

K2SharedMemory::K2SharedMemory()
    : dataReady_(win::NamedEvent::create(kDataReadyEventName, win::NamedEvent::Reset::Manual, false)) {}

K2SharedMemory& GetSharedMemory() {
    // The function-local static is set up once, even when threads call this at the same time.
    static auto* memory = new K2SharedMemory;  // used by threads until the process ends
    return *memory;
}

bool MapSharedMemory(int32_t width, int32_t height) {
    K2SharedMemory& memory = GetSharedMemory();
    if (width <= 0 || height <= 0) return false;
    // Widened before multiplying: 1000 x 1000 gives 4000000 bytes, plus the data offset for the
    // header.
    const std::uint64_t size =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 + kSharedImageDataOffset;
    std::lock_guard lock(memory.mutex_);
    // A mapping of exactly this size is kept; any other one is closed before a new one is created.
    if (!memory.mapping_ || memory.mapping_->size() != size) {
        memory.mapping_.reset();
        bool existed = false;
        std::string refusal;
        memory.mapping_ = win::SharedMemory::create(kSharedImageMemoryName, size, &existed, &refusal);
        if (!memory.mapping_) {
            win::PostMessageBox("Error: Unable to create file mapping, quite.\n\n" + refusal);
            return false;
        }
        // A mapping of another process keeps its own size: it may not be smaller than the image.
        if (existed && memory.mapping_->size() < size) {
            memory.mapping_.reset();
            win::PostMessageBox("Error: unable to create the view of file mapping.\n");
            return false;
        }
    }
    // Also true when the mapping already in place had this size.
    return true;
}

void ReleaseSharedMemory() {
    K2SharedMemory& memory = GetSharedMemory();
    if (memory.dataReady_) memory.dataReady_->set();
}

void K2SharedMemory::ClearValid() {
    std::lock_guard lock(mutex_);
    const std::uint32_t cleared = 0;
    // A 4-byte zero is written at the valid word's offset in the header; with no mapping, nothing
    // is written.
    if (mapping_) mapping_->write(offsetof(SharedImageHeader, valid), &cleared, 4);
}

bool K2SharedMemory::Valid() const {
    std::lock_guard lock(mutex_);
    std::uint32_t valid = 0;
    // A failed read counts as not valid, and so does having no mapping.
    if (mapping_ && !mapping_->read(offsetof(SharedImageHeader, valid), &valid, 4)) valid = 0;
    return valid != 0;
}

bool K2SharedMemory::ReadData(void* destination, std::uint64_t size) const {
    std::lock_guard lock(mutex_);
    return mapping_ && mapping_->read(kSharedImageDataOffset, destination, size);
}

const std::byte* K2SharedMemory::Data() const {
    std::lock_guard lock(mutex_);
    // Null without a mapping; the pointer is used after the lock is released, so it holds only
    // until the mapping is replaced.
    return mapping_ ? mapping_->data() + kSharedImageDataOffset : nullptr;
}

std::uint64_t K2SharedMemory::Size() const {
    std::lock_guard lock(mutex_);
    // The whole mapping, header included, or 0 when nothing is mapped.
    return mapping_ ? mapping_->size() : 0;
}

}  // namespace kestrin
