/*
 * Hands out one process-wide mutex that serializes FFTW planning.
 */
#include "sim/ctffind3/FftwPlanner.h"

std::mutex& FftwPlannerLock() {
    static std::mutex lock;
    return lock;
}
