/*
 * Implements the VARIANT lifetime helpers. VariantInit zeroes a variant, and VariantClear frees an
 * owned string or array and then reinitialises. VariantCopy builds a deep copy before it clears
 * the destination.
 */
#include "platform/com/Variant.h"

#include <cstring>

void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    } else if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) {
        const HRESULT hr = SafeArrayDestroy(v->parray);
        // On failure the variant is left unchanged and still owns its array.
        if (FAILED(hr)) return hr;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (!destination || !source) return E_INVALIDARG;
    // A self-copy returns early; clearing first would free the source.
    if (destination == source) return S_OK;
    // The copy is finished before the destination is cleared, so a failed allocation leaves the
    // destination unchanged.
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((source->vt & VT_ARRAY) && !(source->vt & VT_BYREF)) {
        const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = VariantClear(destination);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *destination = copy;
    return S_OK;
}
