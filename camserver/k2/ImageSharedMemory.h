#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"

namespace kestrin {

// The creator's side of the shared image memory "Global\MarlCCD_SharedMemory": the camera plug-in writes an
// operation's data at offset 1024 during the call, the server reads it after. One per process; the EM camera
// object and its stack writer use it one at a time. The mapping is kept while operations have its size, so
// the plug-in keeps its view too; another size makes a new one. The header words and the gain reference are
// read and written through the mapping's file, so that a mapping resized underneath cannot end the server
// with SIGBUS; what is sent from the view goes through the kernel, which reports such a fault as an error.
class K2SharedMemory {
public:
    // The valid word at offset 0: cleared before a frame is asked for, set by the plug-in when it delivered.
    void ClearValid();
    bool Valid() const;
    // The data at offset 1024.
    const std::byte* Data() const;
    // Copies `size` bytes of the data at offset 1024; false when the mapping does not hold them.
    bool ReadData(void* destination, std::uint64_t size) const;

    std::uint64_t Size() const;

private:
    friend K2SharedMemory& GetSharedMemory();
    friend bool MapSharedMemory(int32_t width, int32_t height);
    friend void ReleaseSharedMemory();
    K2SharedMemory();

    mutable std::mutex mutex_;
    std::unique_ptr<win::SharedMemory> mapping_;  // guarded by mutex_
    std::unique_ptr<win::NamedEvent> dataReady_;
};

// The process-wide object, with the manual-reset event "MarlCCD_K2Camera_DataReady".
K2SharedMemory& GetSharedMemory();
// Maps width x height x 4 + 1024 bytes (64-bit size) for the next operation. A mapping of another size is
// replaced; one that another process made is used only when it is this user's (or root's), closed to others
// and large enough. False, with a message box posted that says why, when no such mapping can be had.
bool MapSharedMemory(int32_t width, int32_t height);
// Ends the operation's use of the memory and sets the DataReady event.
void ReleaseSharedMemory();

}  // namespace kestrin
