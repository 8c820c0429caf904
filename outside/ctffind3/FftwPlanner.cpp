#include "outside/ctffind3/FftwPlanner.h"

#include <dlfcn.h>
#include <fftw3.h>

std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// FFTW keeps its planner's memory until its own library goes away, without freeing it. This library is
// loaded and freed for every run, so FFTW is pinned in memory when this library loads: each run then reuses
// the planner of the runs before instead of leaving a fresh copy behind.
__attribute__((constructor)) void KeepFftwLoaded() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&fftwf_execute), &info) != 0 && info.dli_fname != nullptr) {
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

}  // namespace
