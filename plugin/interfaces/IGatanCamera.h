#pragma once

// IGatanCamera of the 64-bit build: dual, 31 members after IDispatch. Geometry in binned pixels
// (right and bottom exclusive), exposures in seconds, images as VT_ARRAY | VT_R4 arrays that the
// caller makes and the member fills.

#include "platform/com/Com.h"
#include "plugin/interfaces/GatanCameraGeometry.h"
#include "plugin/interfaces/MarlCCDLib.h"

#define MARLCCD_IGATANCAMERA(X) MARLCCD_GATANCAMERA_GEOMETRY(X, LONG) MARLCCD_IGATANCAMERA_OWN(X)
// The members after the geometry.
#define MARLCCD_IGATANCAMERA_OWN(X)                              \
    X(method, AcquireRawImage, 8, InOut<VARIANT>)                \
    X(get, SlitWidth, 9, RetVal<FLOAT>)                          \
    X(put, SlitWidth, 9, In<FLOAT>)                              \
    X(method, ExecuteScript, 10, In<BSTR>, RetVal<FLOAT>)        \
    X(method, CenterZLP, 11, RetVal<FLOAT>)                      \
    X(method, StartView, 12, In<LONG>)                           \
    X(method, GrabViewImage, 13, InOut<VARIANT>)                 \
    X(method, StopView, 14)                                      \
    X(method, AcquireCountingImage, 15, InOut<VARIANT>)          \
    X(method, AcquireCentriodImage, 16, InOut<VARIANT>)          \
    X(method, Acquire, 17, In<LONG>, InOut<VARIANT>)             \
    X(get, FrameExposure, 18, RetVal<FLOAT>)                     \
    X(put, FrameExposure, 18, In<FLOAT>)                         \
    X(method, DoseFractCount, 19, InOut<VARIANT>, In<BSTR>)      \
    X(method, DoseFractCentroid, 20, InOut<VARIANT>, In<BSTR>)   \
    X(method, DoseFractCountAsync, 21, InOut<VARIANT>, In<BSTR>) \
    X(method, DoseFractCentroidAsync, 22, InOut<VARIANT>, In<BSTR>)

T4_COM_DUAL_INTERFACE(IGatanCamera, "9A3A8438-F0E6-4EC0-A24D-0AC7369905C6", MARLCCD_IGATANCAMERA)
