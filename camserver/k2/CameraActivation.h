#pragma once

#include <string>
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

// The line of a camera object that could not be made: "Cannot create <name> (0x%08X)", followed by the cause
// when the result names one: the plug-in's classes are not registered on this computer, or no camera host
// (DigitalMicrograph with the MarlCCD plug-in) is running to serve them, or the host does not answer.
std::string CameraCreationFailure(const char* name, HRESULT hr);
