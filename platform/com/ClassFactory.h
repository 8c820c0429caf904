#pragma once

#include <new>

#include "platform/com/CountedObject.h"
#include "platform/com/Unknown.h"

namespace com {

// The IUnknown of a class object: answers IUnknown and IClassFactory and ends itself at the last Release.
// Class objects start with one reference.
class ClassObject : public CountedObject<IClassFactory, IClassFactory> {
public:
    HRESULT LockServer(BOOL) override { return S_OK; }

protected:
    bool Answers(REFIID riid) const override { return riid == IID_IClassFactory; }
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
