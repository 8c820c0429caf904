/*
 * Writes into the image mapping that the camera server made. Open takes hold of that mapping and
 * works out how many bytes a delivery may fill. The Set calls write single 4-byte header words,
 * WriteData copies the payload after the header, and SignalDataReady sets the manual-reset
 * DataReady event. Each write first checks the mapping's current size, so a mapping smaller than
 * asked for just takes less. After Close no header or payload write happens, but the event can
 * still be set.
 */
#include "plugin/memory/K2SharedMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/win/MessageBox.h"
#include "plugin/interfaces/SharedImageHeader.h"

K2SharedMemory& K2SharedMemory::Instance() {
    // Never deleted, so the object and its event stay usable even while static objects are
    // destroyed at exit.
    static auto* instance = new K2SharedMemory;  // kept until the process ends
    return *instance;
}

K2SharedMemory::K2SharedMemory()
    : dataReady_(win::NamedEvent::create(kDataReadyEventName, win::NamedEvent::Reset::Manual, false)) {}

bool K2SharedMemory::Open(std::uint64_t dataSize) {
    // Any mapping from an earlier operation is let go first, so a failed Open leaves nothing open.
    Close();
    std::string refusal;
    mapping_ = win::SharedMemory::open(kSharedImageMemoryName, &refusal, false);
    if (!mapping_) {
        // An empty refusal means the client made no mapping at all; only a mapping that was
        // refused shows a message.
        if (!refusal.empty()) win::PostMessageBox("The shared image memory is not used: " + refusal);
        return false;
    }
    // The capacity is header plus payload, e.g. 4194304 + 1024 = 4195328; a dataSize so large that
    // the sum would wrap saturates at the maximum instead.
    capacity_ = dataSize > std::numeric_limits<std::uint64_t>::max() - kSharedImageDataOffset
                    ? std::numeric_limits<std::uint64_t>::max()
                    : dataSize + kSharedImageDataOffset;
    return true;
}

void K2SharedMemory::Close() {
    mapping_.reset();
    capacity_ = 0;
}

void K2SharedMemory::WriteWord(std::uint64_t offset, const void* value) {
    // A word is written only if all 4 bytes lie inside the mapping as it is now, e.g. offset 8
    // needs a mapping of at least 12 bytes.
    if (IsOpen() && mapping_->size() >= offset + 4) mapping_->write(offset, value, 4);
}

void K2SharedMemory::SetValid(bool valid) {
    const std::uint32_t word = valid ? 1 : 0;
    WriteWord(offsetof(SharedImageHeader, valid), &word);
}

void K2SharedMemory::SetExposureDone(bool done) {
    const std::uint32_t word = done ? 1 : 0;
    WriteWord(offsetof(SharedImageHeader, exposureDone), &word);
}

void K2SharedMemory::SetElapsed(double seconds) {
    const float value = static_cast<float>(seconds);
    WriteWord(offsetof(SharedImageHeader, elapsedSecond), &value);
}

void K2SharedMemory::WriteData(const void* source, std::uint64_t length, std::uint64_t recordSize) {
    if (!IsOpen() || !source || mapping_->size() <= kSharedImageDataOffset) return;
    // Bounded by what was asked at Open and by the mapping the client really made.
    std::uint64_t count =
        std::min({length, capacity_ - kSharedImageDataOffset, mapping_->size() - kSharedImageDataOffset});
    // Only whole records are copied: 20 bytes that fit, with recordSize 8, become 16.
    if (recordSize > 1) count -= count % recordSize;
    if (count > 0) mapping_->write(kSharedImageDataOffset, source, count);
}

void K2SharedMemory::SignalDataReady() {
    // Setting the event needs no mapping, so a reader waiting on it is woken even when Open
    // failed.
    if (dataReady_) dataReady_->set();
}
