/*
 * Keeps the host's function table in an atomic pointer set by Link and read by every other call.
 * table and Find throw HostError when nothing is linked or a prototype is unknown, while
 * HostVersion and ReportError do nothing then. Object::reset and the LockedImage destructor give
 * back objects and locks through the same table.
 */
#include "platform/dm/Host.h"

#include <atomic>

namespace dm {

namespace {

std::atomic<const DmHostTable*> linked{nullptr};

const DmHostTable& table() {
    const DmHostTable* t = linked.load();
    if (!t) throw HostError("The plug-in is not linked to a host.");
    return *t;
}

}  // namespace

void Link(const DmHostTable* table) {
    // A table whose size field is smaller than this build's DmHostTable counts as no table, so
    // fields past its end are never read.
    linked.store(table && table->size >= sizeof(DmHostTable) ? table : nullptr);
}

std::uint32_t HostVersion() {
    const DmHostTable* t = linked.load();
    return t ? t->hostVersion : 0;
}

void ReportError(const std::string& text) {
    if (const DmHostTable* t = linked.load()) t->ReportError(text.c_str());
}

DmFunction Find(const char* prototype) {
    const DmFunction function = table().Lookup(prototype);
    if (!function) throw HostError(std::string("The host has no function ") + prototype);
    return function;
}

void Object::reset(DmObject handle) {
    if (handle_) {
        // The old handle is released only while a table is linked; otherwise it is simply dropped.
        if (const DmHostTable* t = linked.load()) t->Release(handle_);
    }
    handle_ = handle;
}

LockedImage::LockedImage(const Object& image) : image_(image.get()) {
    Call<fn::ImageLockData>(image_, &data_);
}

LockedImage::~LockedImage() {
    try {
        Call<fn::ImageUnlockData>(image_);
    } catch (const HostError&) {
        // An image that cannot be unlocked has nothing left to give back.
    }
}

}  // namespace dm
