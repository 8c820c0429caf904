#pragma once

#include <atomic>
#include <new>

#include "platform/com/Unknown.h"

namespace com {

// The IUnknown of a class object: answers IUnknown and IClassFactory, counts references with
// atomic operations and ends itself at the last Release. Class objects start with one reference.
class ClassObject : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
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
    HRESULT LockServer(BOOL) override { return S_OK; }

protected:
    virtual ~ClassObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// The class object of a class T whose objects start with one reference: CreateInstance makes a
// T and hands out the interface asked for. Aggregation is refused.
template <class T>
class ClassFactory final : public ClassObject {
public:
    static ClassFactory* create() { return new ClassFactory; }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        T* made = new (std::nothrow) T;
        if (!made) return E_OUTOFMEMORY;
        const HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }

private:
    ClassFactory() = default;
    ~ClassFactory() override = default;
};

}  // namespace com
