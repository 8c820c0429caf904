#pragma once

// The older IGatanCamera of the 32-bit build: dual and extensible, 22 members after IDispatch,
// 16-bit geometry; the acquisitions return a new array that the caller then owns.

#include "platform/com/Com.h"
#include "plugin/interfaces/GatanCameraGeometry.h"
#include "plugin/interfaces/MarlCCDLib.h"

#define MARLCCD32_IGATANCAMERA(X) MARLCCD_GATANCAMERA_GEOMETRY(X, SHORT) MARLCCD32_IGATANCAMERA_OWN(X)
// The members after the geometry.
#define MARLCCD32_IGATANCAMERA_OWN(X)                      \
    X(method, AcquireImage, 8, RetVal<VARIANT>)            \
    X(method, AcquireRawImage, 9, RetVal<VARIANT>)         \
    X(method, AcquireDarkImage, 10, RetVal<VARIANT>)       \
    X(method, AcquireDarkSubtracted, 11, RetVal<VARIANT>)  \
    X(get, SlitWidth, 12, RetVal<FLOAT>)                   \
    X(put, SlitWidth, 12, In<FLOAT>)                       \
    X(method, ExecuteScript, 13, In<BSTR>, RetVal<DOUBLE>) \
    X(method, CenterZLP, 14, RetVal<FLOAT>)

namespace MarlCCD32 {
T4_COM_DUAL_INTERFACE(IGatanCamera, "DBB33D5E-FA8C-40C8-AF73-EB218BA2BF94", MARLCCD32_IGATANCAMERA)
}  // namespace MarlCCD32
