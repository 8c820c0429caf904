#pragma once

#include <cstdint>
#include <optional>

#include "platform/com/DualObject.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/marlccd/CameraCalls.h"
#include "plugin/marlccd/ComMember.h"

// The GatanCamera class of the module for older hosts: 16-bit geometry in binned pixels, and
// acquisitions that hand the caller a new array. Registered "Apartment": its calls run on the host's
// thread that started the plug-in.
class CGatanCamera32 final : public com::DualObject<MarlCCD32::IGatanCamera>, public ISupportErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return DualObject::AddRef(); }
    ULONG Release() override { return DualObject::Release(); }
    // S_OK for the class's own interface only.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    MARLCCD32_IGATANCAMERA(T4_COM_OVERRIDE)

private:
    ~CGatanCamera32() override = default;

    // A new array of the binned area filled by one acquisition; on any failure pImage is left empty.
    HRESULT AcquireNew(const char* member, std::int32_t processing, bool dark, VARIANT* pImage);

    marlccd::ModuleLock lock_;
    SHORT ImageLeft = 0, ImageRight = 0, ImageTop = 0, ImageBottom = 0, BinningX = 0, BinningY = 0;
    FLOAT Exposure = 0.0f;
};
