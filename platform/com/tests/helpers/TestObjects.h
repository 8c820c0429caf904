/*
 * Declares the ICounter dual interface from an X-macro member list, the two class ids, and
 * Counter, which implements every member. Counter keeps a running total and counts its live
 * instances in alive, so tests can check whether an object was made.
 */
#pragma once

// A small dual interface and class for the tests of our COM.

#include <atomic>

#include "platform/com/Com.h"
#include "platform/com/DualObject.h"

// Each entry gives the kind, name, dispid and parameters; the get and put of Total share dispid 2
// and differ only by kind.
#define T4_TEST_ICOUNTER(X)                         \
    X(method, Add, 1, In<LONG>, RetVal<LONG>)       \
    X(get, Total, 2, RetVal<LONG>)                  \
    X(put, Total, 2, In<LONG>)                      \
    X(method, ProcessId, 3, RetVal<LONG>)           \
    X(method, ThreadTag, 4, RetVal<LONG>)           \
    X(method, Scale, 5, In<DOUBLE>, InOut<VARIANT>) \
    X(method, Describe, 6, In<BSTR>, In<SHORT>, Out<FLOAT>, RetVal<VARIANT>)

T4_COM_DUAL_INTERFACE(ICounter, "5B0C6E2A-3F1D-4E7B-9A61-0D2C8E4F7A11", T4_TEST_ICOUNTER)

inline constexpr CLSID CLSID_Counter = com::guid("{8E1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8}");
inline constexpr CLSID CLSID_ApartmentCounter = com::guid("{8E1A2B3C-4D5E-4F60-8172-93A4B5C6D7E9}");

// An identifier of the calling thread, to tell where calls run.
LONG currentThreadTag();

class Counter final : public com::DualObject<ICounter> {
public:
    HRESULT Add(LONG value, LONG* total) override;
    HRESULT get_Total(LONG* total) override;
    HRESULT put_Total(LONG total) override;
    HRESULT ProcessId(LONG* pid) override;
    HRESULT ThreadTag(LONG* tag) override;
    HRESULT Scale(DOUBLE factor, VARIANT* image) override;
    HRESULT Describe(BSTR text, SHORT count, FLOAT* length, VARIANT* result) override;

    static std::atomic<int> alive;
    // alive rises here and falls in the private destructor, so it tracks objects not yet released.
    Counter() { ++alive; }

private:
    ~Counter() override { --alive; }
    LONG total_ = 0;
};
