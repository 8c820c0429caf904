#pragma once

// The older IGatanCamera of the 32-bit build: dual and extensible, 22 members after IDispatch,
// 16-bit geometry; the acquisitions return a new array that the caller then owns.

#include "platform/com/Com.h"
#include "plugin/interfaces/MarlCCDLib.h"

#define MARLCCD32_IGATANCAMERA(X)                          \
    X(get, ImageLeft, 1, RetVal<SHORT>)                    \
    X(put, ImageLeft, 1, In<SHORT>)                        \
    X(get, ImageRight, 2, RetVal<SHORT>)                   \
    X(put, ImageRight, 2, In<SHORT>)                       \
    X(get, ImageTop, 3, RetVal<SHORT>)                     \
    X(put, ImageTop, 3, In<SHORT>)                         \
    X(get, ImageBottom, 4, RetVal<SHORT>)                  \
    X(put, ImageBottom, 4, In<SHORT>)                      \
    X(get, BinningX, 5, RetVal<SHORT>)                     \
    X(put, BinningX, 5, In<SHORT>)                         \
    X(get, BinningY, 6, RetVal<SHORT>)                     \
    X(put, BinningY, 6, In<SHORT>)                         \
    X(get, Exposure, 7, RetVal<FLOAT>)                     \
    X(put, Exposure, 7, In<FLOAT>)                         \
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
