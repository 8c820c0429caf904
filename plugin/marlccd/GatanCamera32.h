#pragma once

#include <cstdint>
#include <optional>

#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/marlccd/GatanCameraBase.h"

// The GatanCamera class of the module for older hosts: 16-bit geometry in binned pixels, and
// acquisitions that hand the caller a new array. Registered "Apartment": its calls run on the host's
// thread that started the plug-in.
class CGatanCamera32 final : public marlccd::GatanCameraBase<MarlCCD32::IGatanCamera, SHORT>,
                             public ISupportErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return DualObject::AddRef(); }
    ULONG Release() override { return DualObject::Release(); }
    // S_OK for the class's own interface only.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // The geometry and the slit width are GatanCameraBase's.
    MARLCCD32_IGATANCAMERA_OWN(T4_MARLCCD_METHOD)

private:
    ~CGatanCamera32() override = default;

    // A new array of the binned area filled by one acquisition; on any failure pImage is left empty.
    HRESULT AcquireNew(const char* member, std::int32_t processing, bool dark, VARIANT* pImage);
};
