#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

namespace com {

// The IUnknown of an object that ends itself at the last Release: references are counted with atomic
// operations, objects start with one, and QueryInterface hands out Answered for IUnknown and for the
// interfaces Answers accepts.
template <class Base, class Answered>
class CountedObject : public Base {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || Answers(riid)) {
            *object = static_cast<Answered*>(this);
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
    virtual ~CountedObject() = default;
    // The interfaces besides IUnknown that the object answers.
    virtual bool Answers(REFIID riid) const = 0;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace com
