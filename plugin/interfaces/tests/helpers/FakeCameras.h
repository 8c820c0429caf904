#pragma once

// Fake camera objects for the interface tests: every member prints one line naming itself and
// its arguments, then answers from a small state of its own, as the real objects would.

#include <type_traits>

#include "platform/com/DualObject.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/interfaces/IK2Camera.h"

namespace fake {

// One line on standard output per call, so the test can see what arrived.
void say(const char* format, ...);

template <class T>
HRESULT get(const char* name, T stored, T* out) {
    say("get_%s", name);
    *out = stored;
    return S_OK;
}

template <class T>
HRESULT put(const char* name, T value, T& stored) {
    say("put_%s %g", name, static_cast<double>(value));
    stored = value;
    return S_OK;
}

}  // namespace fake

// A fake's members from its interface table: every property keeps its value in a field of its own name
// (`ImageLeft_`) that its get and put read and write; the methods are declared here and written by hand.
#define FAKE_CAMERA_MEMBER(kind, name, dispid, ...) FAKE_CAMERA_MEMBER_##kind(name, dispid, __VA_ARGS__)
#define FAKE_CAMERA_MEMBER_method(name, dispid, ...) T4_COM_OVERRIDE(method, name, dispid, __VA_ARGS__)
#define FAKE_CAMERA_MEMBER_get(name, dispid, Arg)     \
    HRESULT get_##name(T4_COM_PARAMS(Arg)) override { \
        return fake::get(#name, name##_, a0);         \
    }
#define FAKE_CAMERA_MEMBER_put(name, dispid, Arg)     \
    HRESULT put_##name(T4_COM_PARAMS(Arg)) override { \
        return fake::put(#name, a0, name##_);         \
    }
#define FAKE_CAMERA_FIELD(kind, name, dispid, ...) FAKE_CAMERA_FIELD_##kind(name, __VA_ARGS__)
#define FAKE_CAMERA_FIELD_method(name, ...)
#define FAKE_CAMERA_FIELD_put(name, Arg)
#define FAKE_CAMERA_FIELD_get(name, Arg) std::remove_pointer_t<::com::ArgOf<::com::Arg>> name##_ = 0;

class FakeGatanCamera final : public com::DualObject<IGatanCamera> {
public:
    MARLCCD_IGATANCAMERA(FAKE_CAMERA_MEMBER)

private:
    MARLCCD_IGATANCAMERA(FAKE_CAMERA_FIELD)
    bool viewing_ = false;
};

class FakeK2Camera final : public com::DualObject<IK2Camera> {
public:
    MARLCCD_IK2CAMERA(T4_COM_OVERRIDE)

private:
    int framesLeft_ = 0;  // of a started stack
    bool viewing_ = false;
};

class FakeGatanCamera32 final : public com::DualObject<MarlCCD32::IGatanCamera> {
public:
    MARLCCD32_IGATANCAMERA(FAKE_CAMERA_MEMBER)

private:
    HRESULT newImage(const char* member, float value, VARIANT* image);
    MARLCCD32_IGATANCAMERA(FAKE_CAMERA_FIELD)
};
