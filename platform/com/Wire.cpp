/*
 * Encodes and decodes the call protocol's GUIDs, BSTRs and VARIANTs on top of the raw value and
 * bytes methods of Writer and Reader. A VARIANT goes as its vt and then a scalar or a BSTR. A
 * by-value array instead goes as a present flag, element type, dimension count, each bound as
 * count and lower bound in declaration order, and then the element bytes. ArrayCache lets a Reader
 * reuse one kept SAFEARRAY of matching shape instead of allocating. variantInto writes a reply
 * straight into the caller's existing array when the shapes agree.
 */
#include "platform/com/Wire.h"

#include <utility>

namespace com {

// The wire sizes depend on these: a GUID takes 16 bytes, a float 4 and a double 8.
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(float) == 4 && sizeof(double) == 8);

void Writer::guid(const GUID& g) {
    // Written field by field rather than as one block, so struct padding never reaches the wire.
    value(g.Data1);
    value(g.Data2);
    value(g.Data3);
    bytes(g.Data4, sizeof g.Data4);
}

bool Reader::guid(GUID& g) {
    return value(g.Data1) && value(g.Data2) && value(g.Data3) && bytes(g.Data4, sizeof g.Data4);
}

// A BSTR travels as a present flag, its byte length and its bytes, so null, empty and embedded
// NULs all survive.
void Writer::bstr(BSTR text) {
    value<std::uint8_t>(text ? 1 : 0);
    if (!text) return;
    // The byte count, so the stored bytes go out exactly, with no terminator.
    const std::uint32_t length = SysStringByteLen(text);
    value(length);
    bytes(text, length);
}

bool Reader::bstr(BSTR& text) {
    text = nullptr;
    std::uint8_t present = 0;
    std::uint32_t length = 0;
    // A flag other than 0 or 1 rejects the message.
    if (!value(present) || present > 1) return false;
    if (present == 0) return true;
    if (!value(length) || length > left()) return false;
    // The allocation happens only after the length is known to fit in the bytes left, so a false
    // length cannot force a large allocation.
    text = SysAllocStringByteLen(nullptr, length);
    return text && bytes(text, length);  // the length was checked against the bytes left
}

bool Writer::variant(const VARIANT& v) {
    value(v.vt);
    switch (v.vt) {
        case VT_EMPTY:
            return true;
        case VT_UI1:
            value(v.bVal);
            return true;
        case VT_I2:
            value(v.iVal);
            return true;
        case VT_I4:
            value(v.lVal);
            return true;
        case VT_R4:
            value(v.fltVal);
            return true;
        case VT_R8:
            value(v.dblVal);
            return true;
        case VT_BSTR:
            bstr(v.bstrVal);
            return true;
        default:
            break;
    }
    // Anything else, such as VT_VARIANT or a by-reference type, cannot be sent; its vt has already
    // been written by then.
    if (!(v.vt & VT_ARRAY) || (v.vt & VT_BYREF)) return false;
    const SAFEARRAY* psa = v.parray;
    value<std::uint8_t>(psa ? 1 : 0);
    if (!psa) return true;
    const auto dataBytes = arrayDataBytes(psa);
    // Reserves room for the header and the data at once, so appending a large array does not
    // reallocate again and again.
    buffer_.reserve(buffer_.size() + 16 + 8 * psa->cDims + dataBytes);
    value(psa->vt);
    value(psa->cDims);
    for (USHORT i = 0; i < psa->cDims; ++i) {  // declaration order: first dimension first
        // rgsabound is stored last dimension first and is read from the end; with cDims 2 the wire
        // carries rgsabound[1], then rgsabound[0].
        const auto& b = psa->rgsabound[psa->cDims - 1 - i];
        value(b.cElements);
        value(b.lLbound);
    }
    bytes(psa->pvData, dataBytes);
    return true;
}

SAFEARRAY* ArrayCache::take(VARTYPE elementType, USHORT dims, const SAFEARRAYBOUND* bounds) {
    // The kept array is reused only if element type, dimension count and every bound match; bounds
    // come in declaration order and are compared against the reversed stored order.
    bool same = kept_ && kept_->vt == elementType && kept_->cDims == dims;
    for (USHORT i = 0; same && i < dims; ++i) {
        const auto& b = kept_->rgsabound[dims - 1 - i];
        same = b.cElements == bounds[i].cElements && b.lLbound == bounds[i].lLbound;
    }
    if (!same) return SafeArrayCreate(elementType, dims, bounds);
    // Ownership passes to the caller and the cache is left empty.
    return std::exchange(kept_, nullptr);
}

void ArrayCache::keep(VARIANT& v) {
    // Only a by-value array nobody has locked is kept; any array kept before is destroyed first,
    // so the cache holds at most one.
    if ((v.vt & VT_ARRAY) && !(v.vt & VT_BYREF) && v.parray && v.parray->cLocks == 0) {
        SafeArrayDestroy(kept_);
        kept_ = std::exchange(v.parray, nullptr);
        // Resetting vt stops the VariantClear below from destroying the array now kept.
        v.vt = VT_EMPTY;
    }
    VariantClear(&v);
}

bool Reader::variantInto(VARIANT& caller) {
    // Look ahead at the array's description and compare it with the caller's array.
    const std::size_t start = offset_;
    VARTYPE vt = 0, elementType = 0;
    std::uint8_t present = 0;
    USHORT dims = 0;
    SAFEARRAY* target = caller.parray;
    bool same = (caller.vt & VT_ARRAY) && !(caller.vt & VT_BYREF) && target && value(vt) && vt == caller.vt &&
                value(present) && present == 1 && value(elementType) && elementType == target->vt &&
                value(dims) && dims == target->cDims;
    for (USHORT i = 0; same && i < dims; ++i) {
        SAFEARRAYBOUND b{};
        same = value(b.cElements) && value(b.lLbound) &&
               b.cElements == target->rgsabound[dims - 1 - i].cElements &&
               b.lLbound == target->rgsabound[dims - 1 - i].lLbound;
    }
    // On a full match the element bytes are copied into the caller's own array and nothing is
    // allocated.
    if (same) return bytes(target->pvData, arrayDataBytes(target));
    offset_ = start;
    VARIANT returned;
    // Reader::variant initialises returned before it reads, so it needs no setup here.
    if (!variant(returned)) return false;
    // The caller's old value is freed only after the new one has parsed, so a bad message leaves
    // it in place.
    VariantClear(&caller);
    caller = returned;
    return true;
}

bool Reader::variant(VARIANT& v) {
    VariantInit(&v);
    VARTYPE vt = 0;
    if (!value(vt)) return false;
    bool ok = true;
    switch (vt) {
        case VT_EMPTY:
            break;
        case VT_UI1:
            ok = value(v.bVal);
            break;
        case VT_I2:
            ok = value(v.iVal);
            break;
        case VT_I4:
            ok = value(v.lVal);
            break;
        case VT_R4:
            ok = value(v.fltVal);
            break;
        case VT_R8:
            ok = value(v.dblVal);
            break;
        case VT_BSTR:
            ok = bstr(v.bstrVal);
            break;
        default: {
            if (!(vt & VT_ARRAY) || (vt & VT_BYREF)) return false;
            std::uint8_t present = 0;
            if (!value(present) || present > 1) return false;
            if (present == 0) {
                v.parray = nullptr;
                break;
            }
            VARTYPE elementType = 0;
            USHORT dims = 0;
            // dims must be 1 to kMaxDims, and the element type must equal vt without the array
            // bit: VT_ARRAY|VT_R4 needs VT_R4.
            if (!value(elementType) || !value(dims) || dims == 0 || dims > SAFEARRAY::kMaxDims ||
                static_cast<VARTYPE>(vt & ~VT_ARRAY) != elementType) {
                return false;
            }
            SAFEARRAYBOUND bounds[SAFEARRAY::kMaxDims];
            std::uint64_t dataBytes = arrayElementSize(elementType);
            for (USHORT i = 0; i < dims; ++i) {
                if (!value(bounds[i].cElements) || !value(bounds[i].lLbound)) return false;
                dataBytes *= bounds[i].cElements;
                // With VT_R4 and bounds 4096 and 1024 the product is 4 × 4096 × 1024, or 16 MiB,
                // and all of it must still be in the message.
                if (dataBytes > left()) return false;  // checked before anything is allocated
            }
            // An element type with no known size is refused, while a zero-element array of a sized
            // type is accepted.
            if (dataBytes == 0 && arrayElementSize(elementType) == 0) return false;
            SAFEARRAY* psa = arrays_ ? arrays_->take(elementType, dims, bounds)
                                     : SafeArrayCreate(elementType, dims, bounds);
            if (!psa) return false;
            if (!bytes(psa->pvData, dataBytes)) {
                // A short message destroys the new array rather than handing it back.
                SafeArrayDestroy(psa);
                return false;
            }
            v.parray = psa;
        }
    }
    if (!ok) return false;
    v.vt = vt;
    return true;
}

}  // namespace com
