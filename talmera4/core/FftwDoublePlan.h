// A double-precision FFTW plan whose creation and destruction hold the process-wide planner lock
// (mutex_fftwplan of mrc/safefft.h, shared with the single-precision transforms)
// (FFTW's planner is not thread-safe; executing plans is).
#pragma once

#include <fftw3.h>

#include <functional>

class FftwDoublePlan {
public:
    // make runs under the planner lock and returns the new plan (null on failure).
    explicit FftwDoublePlan(const std::function<fftw_plan()>& make);
    ~FftwDoublePlan();
    FftwDoublePlan(const FftwDoublePlan&) = delete;
    FftwDoublePlan& operator=(const FftwDoublePlan&) = delete;

    bool Valid() const { return plan_ != nullptr; }
    void Execute() const;

private:
    fftw_plan plan_ = nullptr;
};
