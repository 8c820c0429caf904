/*
 * Checks an acquisition number against the last one handled without changing anything. A number of
 * 0 means no camera image, and any number not above the last one is refused as already handled.
 * The caller records success with Handled.
 */
#include "talmera4/core/NewImageGate.h"

#include "talmera4/core/Log.h"

bool NewImageGate::Admit(uint64_t acquisition, ILog& log, const char* module, const char* done) const {
    if (acquisition == 0) {
        log.LogErrorF(
            "%s: the current image is no camera image (the EM request failed or gave only zeros). "
            "It is not %s.",
            module, done);
        return false;
    }
    // Example: after Handled(7), acquisitions 6 and 7 are refused and 8 passes.
    if (acquisition <= last_) {
        log.LogErrorF("%s: the current image (acquisition %llu) was %s before. It is not %s again.", module,
                      static_cast<unsigned long long>(acquisition), done, done);
        return false;
    }
    return true;
}
