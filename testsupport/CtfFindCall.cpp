/*
 * Loads a shared library by path, looks up its CTFFIND3 symbol and calls it once with every field
 * of CtfFindArguments passed by address, then unloads the library; the other two functions return
 * fixed paths in the build tree.
 */
#include "testsupport/CtfFindCall.h"

#include <dlfcn.h>

#include <limits>

#include "protocol/CtfFind3Entry.h"

bool CallCtfFind(const std::string& library, CtfFindArguments* a) {
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
    // and not in the middle of the call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    auto entry = reinterpret_cast<CtfFind3Entry>(dlsym(handle, "CTFFIND3"));
    if (entry != nullptr) {
        // What the buffer holds before the call is undefined; NaN shows any value the library leaves
        // unwritten.
        a->spectrum.assign(a->box > 0 ? static_cast<size_t>(a->box) * a->box : 0,
                           std::numeric_limits<float>::quiet_NaN());
        // The library writes into spectrum, which must already hold box times box floats, e.g.
        // 16384 for a box of 128.
        entry(a->image.data(), &a->nx, &a->ny, &a->cs, &a->kiloVolts, &a->amplitudeContrast,
              &a->magnification, &a->detectorPixel, &a->box, &a->resolutionLow, &a->resolutionHigh,
              &a->defocusLow, &a->defocusHigh, &a->defocusStep, &a->df1, &a->df2, &a->angast, &a->cc,
              &a->flag, a->spectrum.data());
    }
    // The handle is closed whether or not the symbol was found, so each call loads the library
    // afresh.
    dlclose(handle);
    return entry != nullptr;
}

std::string CtfFindLibrary() {
    return T4_BINARY_DIR "/outside/ctffind3/libctffind33.so";
}

std::string EchoLibrary() {
    return T4_BINARY_DIR "/outside/ctffind3/echo/libctffind33.so";
}
