#pragma once

#include "platform/com/CountedObject.h"
#include "platform/com/Interface.h"

namespace com {

// The base of an object with one dual interface I: answers QueryInterface for IUnknown, IDispatch and I,
// and ends itself at the last Release. Objects start with one reference.
template <class I>
class DualObject : public CountedObject<DispatchImpl<I>, I> {
protected:
    bool Answers(REFIID riid) const override {
        return riid == IID_IDispatch || riid == comIid(static_cast<const I*>(nullptr));
    }
};

}  // namespace com
