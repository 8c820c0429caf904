#pragma once

#include <atomic>

#include "platform/com/Interface.h"

namespace com {

// The base of an object with one dual interface I: answers QueryInterface for IUnknown,
// IDispatch and I, counts references with atomic operations, and ends itself at the last
// Release. Objects start with one reference.
template <class I>
class DualObject : public DispatchImpl<I> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == comIid(static_cast<const I*>(nullptr))) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~DualObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace com
