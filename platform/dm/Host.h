#pragma once

// The plug-in's side of the host interface: the table linked at start-up, owned host objects, and
// calls of host functions that turn a host error into a HostError exception. The exceptions stay inside
// the plug-in: every entry point and COM member catches them.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/dm/HostFunctions.h"

namespace dm {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the host's table for every later call; null unlinks.
void Link(const DmHostTable* table);
// The host's version, 0 when none is linked or the host has none.
std::uint32_t HostVersion();
// Shows `text` through the host's error channel.
void ReportError(const std::string& text);

// The host function with this prototype; HostError when there is none.
DmFunction Find(const char* prototype);

// A host object the plug-in holds: released when it goes.
class Object {
public:
    Object() = default;
    explicit Object(DmObject handle) : handle_(handle) {}
    Object(Object&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Object& operator=(Object&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() { reset(); }

    DmObject get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(DmObject handle = nullptr);

private:
    DmObject handle_ = nullptr;
};

// Calls the host function F. A function that returns a host object returns it owned.
template <class F, class... A>
auto Call(A... args) {
    const auto function = reinterpret_cast<typename F::Type>(Find(F::prototype));
    DmError error{};
    using R = decltype(function(args..., &error));
    if constexpr (std::is_void_v<R>) {
        function(args..., &error);
        if (error.failed) throw HostError(error.text);
    } else if constexpr (std::is_same_v<R, DmObject>) {
        Object result(function(args..., &error));
        if (error.failed) throw HostError(error.text);
        return result;
    } else {
        const R result = function(args..., &error);
        if (error.failed) throw HostError(error.text);
        return result;
    }
}

// The locked data of an image, unlocked when it goes.
class LockedImage {
public:
    explicit LockedImage(const Object& image);
    ~LockedImage();
    LockedImage(const LockedImage&) = delete;
    LockedImage& operator=(const LockedImage&) = delete;
    const DmImageData& data() const { return data_; }

private:
    DmObject image_;
    DmImageData data_{};
};

}  // namespace dm
