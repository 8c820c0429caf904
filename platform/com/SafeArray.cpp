/*
 * A small SAFEARRAY for five numeric element types, whose data is one zeroed calloc block. Bounds
 * are given first dimension first but stored last dimension first, so create and copy reverse them
 * and boundOf maps a dimension counted from 1 to index cDims - dim. cLocks counts lock and access
 * calls: destroy refuses while it is above zero and unlocking at zero fails.
 */
#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/Variant.h"

namespace com {

ULONG arrayElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_UI1:
            return 1;
        case VT_I2:
            return 2;
        case VT_I4:
        case VT_R4:
            return 4;
        case VT_R8:
            return 8;
        default:
            return 0;
    }
}

// The element size times every dimension's count; e.g. 4-byte elements with counts 3 and 5 give
// 60, and any zero count gives 0.
std::uint64_t arrayDataBytes(const SAFEARRAY* psa) {
    std::uint64_t bytes = psa->cbElements;
    for (USHORT i = 0; i < psa->cDims; ++i) bytes *= psa->rgsabound[i].cElements;
    return bytes;
}

}  // namespace com

namespace {

// The allowed data size of one array, well above the largest camera frame.
constexpr std::uint64_t kMaxArrayBytes = std::uint64_t{1} << 34;

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
    const ULONG elementSize = com::arrayElementSize(vt);
    if (elementSize == 0 || cDims == 0 || cDims > SAFEARRAY::kMaxDims || !bounds) return nullptr;
    std::uint64_t bytes = elementSize;
    for (UINT i = 0; i < cDims; ++i) {
        // Dividing instead of multiplying refuses a size above 2^34 bytes before it can overflow;
        // e.g. VT_R8 with counts 65536 and 65536 stops at the second bound, since 2^19 exceeds
        // 2^34 / 2^16. A zero count skips the test, as it makes the size 0.
        if (bounds[i].cElements != 0 && bytes > kMaxArrayBytes / bounds[i].cElements) return nullptr;
        bytes *= bounds[i].cElements;
    }
    auto* psa = new (std::nothrow) SAFEARRAY{};
    if (!psa) return nullptr;
    psa->cDims = static_cast<USHORT>(cDims);
    psa->cbElements = elementSize;
    psa->vt = vt;
    for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = bounds[i];
    // An array with an empty dimension gets no data block and keeps a null pvData from the
    // value-initialised struct.
    if (bytes > 0) {
        psa->pvData = std::calloc(1, bytes);
        if (!psa->pvData) {
            delete psa;
            return nullptr;
        }
    }
    return psa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    std::free(psa->pvData);
    delete psa;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa || psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data) return E_INVALIDARG;
    // Access counts as a lock, so SafeArrayDestroy fails until the matching SafeArrayUnaccessData.
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!psa) return S_OK;
    SAFEARRAYBOUND bounds[SAFEARRAY::kMaxDims];
    // The stored bounds are put back into declaration order, which SafeArrayCreate then reverses
    // into the same layout as the source.
    for (USHORT i = 0; i < psa->cDims; ++i) bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
    SAFEARRAY* made = SafeArrayCreate(psa->vt, psa->cDims, bounds);
    if (!made) return E_OUTOFMEMORY;
    const auto bytes = com::arrayDataBytes(psa);
    // The copy starts with no locks, whatever the source holds.
    if (bytes > 0) std::memcpy(made->pvData, psa->pvData, bytes);
    *copy = made;
    return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* destination) {
    if (!source || !destination) return E_INVALIDARG;
    if (source->vt != destination->vt || source->cbElements != destination->cbElements ||
        source->cDims != destination->cDims) {
        return E_INVALIDARG;
    }
    for (USHORT i = 0; i < source->cDims; ++i) {
        if (source->rgsabound[i].cElements != destination->rgsabound[i].cElements ||
            source->rgsabound[i].lLbound != destination->rgsabound[i].lLbound) {
            return E_INVALIDARG;
        }
    }
    const auto bytes = com::arrayDataBytes(source);
    // Both arrays store bounds in the same order, so comparing by index is enough; copying an
    // array onto itself is skipped.
    if (bytes > 0 && source != destination) std::memcpy(destination->pvData, source->pvData, bytes);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

namespace {

// Dimension 1 is the last stored entry: with three dimensions, dim 1 is rgsabound[2] and dim 3 is
// rgsabound[0]; 0 or a dim above cDims gives null.
const SAFEARRAYBOUND* boundOf(SAFEARRAY* psa, UINT dim) {
    if (!psa || dim == 0 || dim > psa->cDims) return nullptr;
    return &psa->rgsabound[psa->cDims - dim];
}

}  // namespace

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
    const auto* b = boundOf(psa, dim);
    // The output pointer is checked first, so a null one gives E_INVALIDARG even for a bad
    // dimension.
    if (!bound) return E_INVALIDARG;
    if (!b) return DISP_E_BADINDEX;
    *bound = b->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
    const auto* b = boundOf(psa, dim);
    if (!bound) return E_INVALIDARG;
    if (!b) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(static_cast<std::int64_t>(b->lLbound) + b->cElements - 1);
    return S_OK;
}
