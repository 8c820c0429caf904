#pragma once

// Fake camera objects for the interface tests: every member prints one line naming itself and
// its arguments, then answers from a small state of its own, as the real objects would.

#include "platform/com/DualObject.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/interfaces/IK2Camera.h"

class FakeGatanCamera final : public com::DualObject<IGatanCamera> {
public:
    MARLCCD_IGATANCAMERA(T4_COM_OVERRIDE)

private:
    LONG geometry_[6] = {};
    FLOAT exposure_ = 0, slitWidth_ = 0, frameExposure_ = 0;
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
    MARLCCD32_IGATANCAMERA(T4_COM_OVERRIDE)

private:
    HRESULT newImage(const char* member, float value, VARIANT* image);
    SHORT geometry_[6] = {};
    FLOAT exposure_ = 0, slitWidth_ = 0;
};
