/*
 * Finds and calls the CTF library's entry, with the library opened fresh for each call so that
 * every CtfCall field can be passed by address in the entry's argument order.
 */
#include "ctfserver/CtfLibrary.h"

#include <dlfcn.h>

#include <system_error>

#include "protocol/CtfFind3Entry.h"

std::string CtfLibraryPath(const std::filesystem::path& executableFolder) {
    std::error_code error;
    auto beside = executableFolder / kCtfLibraryName;
    // A filesystem error, such as an unreadable folder, counts as no file beside the executable.
    if (std::filesystem::is_regular_file(beside, error)) return beside.string();
    return kCtfLibraryName;
}

CtfCallResult CallCtfFind(const std::string& library, CtfCall* c) {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails here
    // as NotLoaded rather than during the call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CtfCallResult::NotLoaded;
    auto entry = reinterpret_cast<CtfFind3Entry>(dlsym(handle, kCtfEntryName));
    if (entry != nullptr) {
        entry(c->image, &c->nx, &c->ny, &c->cs, &c->ht, &c->wgh, &c->mag, &c->pixelSize, &c->box, &c->resMin,
              &c->resMax, &c->dfMin, &c->dfMax, &c->dfStep, &c->df1, &c->df2, &c->angast, &c->cc, &c->flag,
              c->spectrum);
    }
    dlclose(handle);
    return entry != nullptr ? CtfCallResult::Called : CtfCallResult::NoEntry;
}
