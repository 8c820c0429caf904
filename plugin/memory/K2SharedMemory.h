#pragma once

// The plug-in's side of the shared image memory: opens the mapping the camera server created,
// writes header fields and payloads, and sets the DataReady event after each delivery. One per
// process; one operation at a time uses it (the client keeps its calls apart). The mapping is written
// through its file, never through a view: one resized underneath cannot end the host with SIGBUS.

#include <cstdint>
#include <memory>

#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"

class K2SharedMemory {
public:
    // The process-wide object; the first call creates or opens the DataReady event.
    static K2SharedMemory& Instance();

    // Opens the mapping for a payload of `dataSize` bytes. False, with nothing open, when the client has
    // not created it, or when it is not the client's own (another user's, or open to others): that is
    // refused with a message box naming why.
    bool Open(std::uint64_t dataSize);
    // Ends the operation's use of the mapping: it is let go, since a mapping held between operations would
    // outlive a client that died and its restarted successor could not make its own.
    void Close();

    // Header fields; nothing happens without a view, or where the mapping is too small to hold them.
    void SetValid(bool valid);
    void SetExposureDone(bool done);
    void SetElapsed(double seconds);

    // Copies the payload to offset 1024, cut to what was asked at Open and to the mapping's real
    // size, and to whole records of `recordSize` bytes.
    void WriteData(const void* source, std::uint64_t length, std::uint64_t recordSize = 1);
    void SignalDataReady();

    bool IsOpen() const { return mapping_ != nullptr; }
    // True when the opened mapping holds the header and the payload asked for at Open.
    bool HoldsPayload() const { return IsOpen() && mapping_->size() >= capacity_; }
    std::uint64_t Capacity() const { return capacity_; }

private:
    K2SharedMemory();
    void WriteWord(std::uint64_t offset, const void* value);

    std::unique_ptr<win::SharedMemory> mapping_;  // held from Open to Close
    std::uint64_t capacity_ = 0;
    std::unique_ptr<win::NamedEvent> dataReady_;
};
