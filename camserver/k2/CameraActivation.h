#pragma once

#include <thread>

#include "platform/com/Com.h"

// COM of the thread that makes a camera object, multithreaded, for as long as the object lives. The
// apartment is left only on the thread that entered it.
class CameraApartment {
public:
    CameraApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~CameraApartment() {
        if (std::this_thread::get_id() == thread_) CoUninitialize();
    }
    CameraApartment(const CameraApartment&) = delete;
    CameraApartment& operator=(const CameraApartment&) = delete;

private:
    std::thread::id thread_ = std::this_thread::get_id();
};

// Makes the object of a ProgID in any server context for the interface iid into *object and runs it:
// the first failing result (and a null *object), or S_OK.
HRESULT CreateCameraObject(const char16_t* progId, const IID& iid, void** object);
