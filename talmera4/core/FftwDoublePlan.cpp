/*
 * Wraps an FFTW plan so that making and destroying it take FFTWPlanLock, while execution runs
 * unlocked and skips a null plan.
 */
#include "talmera4/core/FftwDoublePlan.h"

#include "mrc/safefft.h"

FftwDoublePlan::FftwDoublePlan(const std::function<fftw_plan()>& make) {
    FFTWPlanLock lock;
    plan_ = make();
}

FftwDoublePlan::~FftwDoublePlan() {
    if (plan_ == nullptr) return;
    FFTWPlanLock lock;
    fftw_destroy_plan(plan_);
}

void FftwDoublePlan::Execute() const {
    if (plan_ != nullptr) fftw_execute(plan_);
}
