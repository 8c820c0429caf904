#pragma once

#include <memory>

#include "platform/com/DualObject.h"
#include "plugin/interfaces/IK2Camera.h"
#include "plugin/marlccd/AcquisitionStack.h"
#include "plugin/marlccd/ComMember.h"
#include "plugin/marlccd/K2ViewHelper.h"

// The K2Camera class: settings stored by the client, then single images, a live view, frame stacks,
// the gain reference and the defect list through the camera manager and the shared image memory.
class CK2Camera final : public com::DualObject<IK2Camera> {
public:
    MARLCCD_IK2CAMERA(T4_COM_OVERRIDE)

private:
    ~CK2Camera() override;

    marlccd::ModuleLock lock_;
    K2Settings settings;
    std::unique_ptr<K2ViewHelper> view;
    std::unique_ptr<CAcquisitionStack> stack;
};
