/*
 * Declares the base COM interfaces as abstract structs, whose pure virtual functions in
 * declaration order make up the vtable layouts. It also holds the dispatch argument and exception
 * records and the interface IDs. Each interface's destructor is protected, so objects end only
 * through Release.
 */
#pragma once

// The base interfaces of our COM. Virtual tables follow the declaration order, as the system's
// interfaces expect: QueryInterface, AddRef, Release, then IDispatch's four entries.

#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile; non-virtual, so it
    // adds no vtable slot.
    ~IUnknown() = default;  // objects end through Release
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

struct ITypeInfo;  // no type information is offered

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // last argument first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    HRESULT scode;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_IUnknown = com::guid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = com::guid("00000001-0000-0000-C000-000000000046");
inline constexpr IID IID_IDispatch = com::guid("00020400-0000-0000-C000-000000000046");
inline constexpr IID IID_ISupportErrorInfo = com::guid("DF0B3D60-548F-101B-8E65-08002B2BD119");
inline constexpr IID IID_NULL{};
