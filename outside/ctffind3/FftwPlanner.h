#pragma once

#include <mutex>

// FFTW's planner and plan destruction must not run on two threads at once; every plan of this library is
// made and destroyed under this lock.
std::mutex& FftwPlannerLock();
