// Feeds arbitrary bytes to the stubs of an interface with every kind of parameter, and to the
// readers of BSTRs and VARIANTs, as a peer process could send them.

#include <cstddef>
#include <cstdint>

#include "platform/com/Com.h"
#include "platform/com/DualObject.h"

// Lists each method with its ordinal and the kind of each parameter. Between them the five methods
// cover in-scalars, outputs, a retval, a BSTR, an in/out VARIANT and a method with no parameters,
// so every parameter reader and writer of the stubs is reached.
#define T4_FUZZ_IALL(X)                                               \
    X(method, Scalars, 1, In<LONG>, In<SHORT>, In<FLOAT>, In<DOUBLE>) \
    X(method, Outputs, 2, Out<LONG>, Out<FLOAT>, RetVal<SHORT>)       \
    X(method, Text, 3, In<BSTR>, RetVal<VARIANT>)                     \
    X(method, Image, 4, In<LONG>, InOut<VARIANT>)                     \
    X(method, Nothing, 5)

T4_COM_DUAL_INTERFACE(IAll, "7D6C5B4A-3928-4716-A5B4-C3D2E1F00011", T4_FUZZ_IALL)

namespace {

class All final : public com::DualObject<IAll> {
public:
    HRESULT Scalars(LONG, SHORT, FLOAT, DOUBLE) override { return S_OK; }
    // Each output is computed from the value already in its slot, so the stub's handling of the
    // peer-supplied out values is exercised. Stepping 0x7FFFFFFF would overflow a LONG, so that
    // value is mapped to 0 instead.
    HRESULT Outputs(LONG* a, FLOAT* b, SHORT* c) override {
        *a = *a == 0x7FFFFFFF ? 0 : *a + 1;  // the peer's value may be any LONG
        *b += 1;
        *c = 3;
        return S_OK;
    }
    HRESULT Text(BSTR text, VARIANT* result) override {
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocStringLen(text, SysStringLen(text));
        return S_OK;
    }
    HRESULT Image(LONG value, VARIANT* image) override {
        // The method writes only when the peer sent a float array with room for at least one float
        // (4 bytes), so a mistyped, null or empty array is left alone.
        if (image->vt == (VT_ARRAY | VT_R4) && image->parray && com::arrayDataBytes(image->parray) >= 4) {
            static_cast<float*>(image->parray->pvData)[0] = static_cast<float>(value);
        }
        return S_OK;
    }
    HRESULT Nothing() override { return S_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The object is built on the first input and reused for every later one.
    static All* object = new All;
    const auto& members = IAllTable::members;
    // The first byte picks the member by taking it modulo the table size, and the rest of the
    // bytes are the call message; in a table of five, byte 7 picks index 2.
    const auto& member = members[data[0] % std::size(members)];
    com::Reader in(std::span(data + 1, size - 1));
    com::Writer out;
    member.stub(static_cast<IAll*>(object), in, out);

    // The same bytes are read a second time as a lone VARIANT, so that reader is fuzzed apart from
    // any stub.
    com::Reader again(std::span(data + 1, size - 1));
    com::Variant v;
    again.variant(*v);
    com::Variant caller;
    // This builds a caller-side 2 by 2 float array, so variantInto has to read into a VARIANT that
    // already owns an array, as an [in,out] array coming back into the caller's array does.
    const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
    caller->parray = SafeArrayCreate(VT_R4, 2, bounds);
    caller->vt = VT_ARRAY | VT_R4;
    com::Reader third(std::span(data + 1, size - 1));
    third.variantInto(*caller);
    return 0;
}
