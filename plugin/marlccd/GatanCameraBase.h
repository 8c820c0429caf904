#pragma once

#include <initializer_list>
#include <optional>

#include "platform/com/Bstr.h"
#include "platform/com/DualObject.h"
#include "plugin/interfaces/GatanCameraGeometry.h"
#include "plugin/marlccd/CameraCalls.h"
#include "plugin/marlccd/ComMember.h"

namespace marlccd {

// What the two GatanCamera classes share: the geometry members of their interface (Coord: LONG for the
// 64-bit interface, SHORT for the older one) kept in fields of the same names, the slit width, and the
// read area the geometry makes.
template <class Interface, class Coord>
class GatanCameraBase : public com::DualObject<Interface> {
public:
    MARLCCD_GATANCAMERA_GEOMETRY(T4_MARLCCD_FIELD_PROPERTY, Coord)

    HRESULT get_SlitWidth(FLOAT* pVal) override {
        return RunMember("get_SlitWidth", [&] {
            if (!pVal) return E_POINTER;
            *pVal = GetSlitWidth();
            return S_OK;
        });
    }
    HRESULT put_SlitWidth(FLOAT newVal) override {
        return RunMember("put_SlitWidth", [&] {
            SetSlitWidth(newVal);
            return S_OK;
        });
    }

protected:
    ~GatanCameraBase() override = default;

    // The unbinned area and binning, or nothing when the geometry is not a read area or the exposure is
    // negative or not a number.
    std::optional<ReadArea> Area() const {
        if (!(Exposure >= 0.0f)) return std::nullopt;
        return UnbinnedArea(ImageLeft, ImageRight, ImageTop, ImageBottom, BinningX, BinningY);
    }
    // The binned width and height of the read area, in 32 bits and more.
    std::int64_t Width() const { return std::int64_t{ImageRight} - ImageLeft; }
    std::int64_t Height() const { return std::int64_t{ImageBottom} - ImageTop; }

    // ExecuteScript: the script's exit value in the interface's type of result.
    template <class Result>
    HRESULT ExecuteScriptAs(BSTR script, Result* pResult) {
        return RunMember("ExecuteScript", [&] {
            if (!pResult) return E_POINTER;
            *pResult = static_cast<Result>(RunScript(com::toUtf8(com::view(script))));
            return S_OK;
        });
    }
    // CenterZLP: runs the first of scripts that the host runs without an error. The peak stays where it was
    // when none does; the result is 0 either way.
    HRESULT CenterZeroLoss(FLOAT* pResult, std::initializer_list<const char*> scripts) {
        return RunMember("CenterZLP", [&] {
            if (!pResult) return E_POINTER;
            *pResult = 0.0f;
            for (const char* script : scripts) {
                try {
                    RunScript(script);
                    return S_OK;
                } catch (const dm::HostError&) {
                    // the next script, if any
                }
            }
            return S_OK;
        });
    }

    ModuleLock lock_;
    Coord ImageLeft = 0, ImageRight = 0, ImageTop = 0, ImageBottom = 0, BinningX = 0, BinningY = 0;
    FLOAT Exposure = 0.0f;
};

}  // namespace marlccd
