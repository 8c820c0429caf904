#pragma once

#include "platform/com/Types.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// Arrays of VT_UI1, VT_I2, VT_I4, VT_R4 and VT_R8 elements, up to kMaxDims dimensions. As on the
// system's home platform, rgsabound holds the bounds last dimension first.
struct SAFEARRAY {
    static constexpr USHORT kMaxDims = 8;
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;
    SAFEARRAYBOUND rgsabound[kMaxDims];
};

// `bounds` in declaration order (first dimension first). Null when the type is not one of the
// above, a dimension count is out of range or the size does not fit.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);  // DISP_E_ARRAYISLOCKED while locked
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** copy);
// Copies the elements of `source` into `destination`: E_INVALIDARG unless both have the same
// element type, dimensions and bounds.
HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* destination);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound);  // dim counts from 1
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound);

namespace com {
// Element size of an array element type, 0 when arrays of it are not supported.
ULONG arrayElementSize(VARTYPE vt);
// Total bytes of the array's data.
std::uint64_t arrayDataBytes(const SAFEARRAY* psa);
}  // namespace com
