#pragma once

#include <utility>

namespace com {

// One reference to a COM object, held by this object: Released when it ends or is reset, AddRef'd again for
// a copy, handed on by a move. An empty one holds null.
template <class T>
class Ptr {
public:
    Ptr() = default;
    // Takes over the reference that `object` came with (from a creation or a QueryInterface).
    static Ptr Adopt(T* object) {
        Ptr taken;
        taken.object_ = object;
        return taken;
    }
    Ptr(const Ptr& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ptr() { Reset(); }

    void Reset() {
        if (T* object = std::exchange(object_, nullptr)) object->Release();
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace com
