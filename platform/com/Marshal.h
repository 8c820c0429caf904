/*
 * Each direction tag names the C++ parameter type through Arg, and the Slot for that tag supplies
 * a Storage and three pairs of steps. On the stub side, read fills Storage from the request, arg
 * passes it to the member, and writeBack sends the outputs. On the proxy side, proxyWrite sends
 * the caller's arguments and proxyRead stores the outputs through the caller's pointers. On the
 * IDispatch side, fromVariant fills Storage from a DISPPARAMS entry and toDispatch copies the
 * outputs back. MemberOps runs each step over all parameters in declaration order.
 */
#pragma once

// How each kind of parameter of an interface table crosses a process boundary and how IDispatch
// takes it from a VARIANT. One Slot per direction and type; proxies, stubs and Invoke all use it.

#include <type_traits>

#include "platform/com/Unknown.h"
#include "platform/com/Wire.h"

namespace com {

template <class T>
struct In {
    using Arg = T;
};
template <class T>
struct Out {
    using Arg = T*;
};
template <class T>
struct RetVal {
    using Arg = T*;
};
template <class T>
struct InOut {
    using Arg = T*;
};
template <class D>
using ArgOf = typename D::Arg;

// Ties each scalar type to its VARTYPE and to the VARIANT fields that hold it by value and by
// reference. Only SHORT, LONG, FLOAT and DOUBLE are specialised.
template <class T>
struct ScalarType;
template <>
struct ScalarType<SHORT> {
    static constexpr VARTYPE vt = VT_I2;
    static SHORT& of(VARIANT& v) { return v.iVal; }
    static SHORT*& ref(VARIANT& v) { return v.piVal; }
};
template <>
struct ScalarType<LONG> {
    static constexpr VARTYPE vt = VT_I4;
    static LONG& of(VARIANT& v) { return v.lVal; }
    static LONG*& ref(VARIANT& v) { return v.plVal; }
};
template <>
struct ScalarType<FLOAT> {
    static constexpr VARTYPE vt = VT_R4;
    static FLOAT& of(VARIANT& v) { return v.fltVal; }
    static FLOAT*& ref(VARIANT& v) { return v.pfltVal; }
};
template <>
struct ScalarType<DOUBLE> {
    static constexpr VARTYPE vt = VT_R8;
    static DOUBLE& of(VARIANT& v) { return v.dblVal; }
    static DOUBLE*& ref(VARIANT& v) { return v.pdblVal; }
};

// The VARIANT an IDispatch argument stands for, through a VT_BYREF | VT_VARIANT reference.
inline VARIANT* referenced(VARIANT* v) {
    // Unwraps only one level. A null pvarVal leaves the argument as it is.
    return v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
}

// A number of any numeric variant type as T, rounding to the nearest for whole-number targets.
template <class T>
HRESULT coerce(VARIANT* arg, T& out);

template <class D>
struct Slot;

template <class T>
struct Slot<In<T>> {
    static_assert(std::is_arithmetic_v<T>);
    struct Storage {
        T value{};
    };
    static constexpr bool takesArgument = true;
    static bool read(Reader& in, Storage& s) { return in.value(s.value); }
    static T arg(Storage& s) { return s.value; }
    static bool writeBack(Writer&, Storage&) { return true; }
    static HRESULT proxyWrite(Writer& out, T a) {
        out.value(a);
        return S_OK;
    }
    // Inputs are not returned in the reply, so the proxy reads nothing for them.
    static bool proxyRead(Reader&, T) { return true; }
    // Accepts any numeric variant. With the default rounding mode, a VT_R8 of 2.5 for a LONG
    // becomes 2, and 3.5 becomes 4.
    static HRESULT fromVariant(VARIANT* v, Storage& s) { return coerce(v, s.value); }
    static void toDispatch(Storage&, VARIANT*) {}
};

template <>
struct Slot<In<BSTR>> {
    struct Storage {
        Bstr value;
    };
    static constexpr bool takesArgument = true;
    static bool read(Reader& in, Storage& s) {
        BSTR text = nullptr;
        const bool ok = in.bstr(text);
        // The Storage takes the text before the result is checked, so it owns whatever was read
        // either way.
        s.value.reset(text);
        return ok;
    }
    static BSTR arg(Storage& s) { return s.value.get(); }
    static bool writeBack(Writer&, Storage&) { return true; }
    static HRESULT proxyWrite(Writer& out, BSTR a) {
        out.bstr(a);
        return S_OK;
    }
    static bool proxyRead(Reader&, BSTR) { return true; }
    static HRESULT fromVariant(VARIANT* v, Storage& s) {
        v = referenced(v);
        // Only text is accepted here. A number gives DISP_E_TYPEMISMATCH and is not turned into
        // text.
        if (v->vt == VT_BSTR)
            s.value = Bstr(view(v->bstrVal));
        else if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal)
            s.value = Bstr(view(*v->pbstrVal));
        else
            return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    static void toDispatch(Storage&, VARIANT*) {}
};

// [out] scalars travel both ways: the caller's value goes in, so a callee that never writes the
// output hands the caller's own value back.
template <class T, bool IsRetVal>
struct ScalarOutSlot {
    struct Storage {
        T value{};
        T* target = nullptr;
    };
    // A RetVal uses no DISPPARAMS entry. Invoke delivers it through the result VARIANT instead.
    static constexpr bool takesArgument = !IsRetVal;
    static bool read(Reader& in, Storage& s) { return in.value(s.value); }
    static T* arg(Storage& s) { return &s.value; }
    static bool writeBack(Writer& out, Storage& s) {
        out.value(s.value);
        return true;
    }
    static HRESULT proxyWrite(Writer& out, T* a) {
        if (!a) return E_POINTER;
        out.value(*a);
        return S_OK;
    }
    static bool proxyRead(Reader& in, T* a) { return in.value(*a); }
    static HRESULT fromVariant(VARIANT* v, Storage& s) {
        v = referenced(v);
        // The caller must pass a reference of exactly the scalar's type, so a VT_BYREF | VT_I4 for
        // a SHORT output is a mismatch. Inputs, by contrast, are coerced.
        if (v->vt != (VT_BYREF | ScalarType<T>::vt) || !ScalarType<T>::ref(*v)) return DISP_E_TYPEMISMATCH;
        s.target = ScalarType<T>::ref(*v);
        s.value = *s.target;
        return S_OK;
    }
    static void toDispatch(Storage& s, VARIANT* result) {
        // Only fromVariant sets target, so a RetVal, which never passes through it, returns only
        // through result.
        if (s.target) *s.target = s.value;
        if (IsRetVal && result) {
            VariantClear(result);
            result->vt = ScalarType<T>::vt;
            ScalarType<T>::of(*result) = s.value;
        }
    }
};

// An [out] VARIANT is made by the callee; it reaches the caller only when the callee set it.
template <bool IsRetVal>
struct VariantOutSlot {
    struct Storage {
        Variant value;
        VARIANT* target = nullptr;
    };
    static constexpr bool takesArgument = !IsRetVal;
    // No value crosses for an [out] VARIANT on the way in: neither read nor proxyWrite carries any
    // data.
    static bool read(Reader&, Storage&) { return true; }
    static VARIANT* arg(Storage& s) { return s.value.get(); }
    static bool writeBack(Writer& out, Storage& s) { return out.variant(*s.value); }
    static HRESULT proxyWrite(Writer&, VARIANT* a) { return a ? S_OK : E_POINTER; }
    static bool proxyRead(Reader& in, VARIANT* a) {
        VARIANT returned;
        if (!in.variant(returned)) return false;
        if (returned.vt != VT_EMPTY) *a = returned;
        return true;
    }
    static HRESULT fromVariant(VARIANT* v, Storage& s) {
        // No referenced() here: the argument must itself be the VT_BYREF | VT_VARIANT reference
        // that receives the output.
        if (v->vt != (VT_BYREF | VT_VARIANT) || !v->pvarVal) return DISP_E_TYPEMISMATCH;
        s.target = v->pvarVal;
        return S_OK;
    }
    static void toDispatch(Storage& s, VARIANT* result) {
        VARIANT* destination = IsRetVal ? result : s.target;
        if (!destination || s.value->vt == VT_EMPTY) return;
        VariantClear(destination);
        *destination = *s.value;
        // The contents move rather than copy. After the bitwise copy the source is reset, so the
        // Storage no longer holds what the destination now owns.
        VariantInit(s.value.get());
    }
};

template <class T>
struct Slot<Out<T>> : ScalarOutSlot<T, false> {};
template <class T>
struct Slot<RetVal<T>> : ScalarOutSlot<T, true> {};
template <>
struct Slot<Out<VARIANT>> : VariantOutSlot<false> {};
template <>
struct Slot<RetVal<VARIANT>> : VariantOutSlot<true> {};

template <>
struct Slot<InOut<VARIANT>> {
    struct Storage {
        Storage() = default;
        // Copies are refused because each Storage hands its array to the cache once, in its
        // destructor.
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        // The stub's array goes back to its connection once the reply holds it.
        ~Storage() {
            if (arrays) arrays->keep(*value);
        }
        Variant value;
        VARIANT* target = nullptr;
        ArrayCache* arrays = nullptr;
    };
    static constexpr bool takesArgument = true;
    static bool read(Reader& in, Storage& s) {
        // The cache comes from the reader that filled value. On the Invoke path read is never
        // called, so arrays stays null and nothing is kept.
        s.arrays = in.arrays();
        return in.variant(*s.value);
    }
    // On the Invoke path the member changes the caller's VARIANT in place. On the stub path it
    // changes value, which writeBack then sends.
    static VARIANT* arg(Storage& s) { return s.target ? s.target : s.value.get(); }
    static bool writeBack(Writer& out, Storage& s) { return out.variant(*s.value); }
    static HRESULT proxyWrite(Writer& out, VARIANT* a) {
        if (!a) return E_POINTER;
        return out.variant(*a) ? S_OK : DISP_E_BADVARTYPE;
    }
    static bool proxyRead(Reader& in, VARIANT* a) { return in.variantInto(*a); }
    static HRESULT fromVariant(VARIANT* v, Storage& s) {
        s.target = referenced(v);
        return S_OK;
    }
    // There is nothing to copy, because the member already wrote through target.
    static void toDispatch(Storage&, VARIANT*) {}
};

}  // namespace com
