#include "talmera4/core/FftwDoublePlan.h"

#include <mutex>

namespace {
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

FftwDoublePlan::FftwDoublePlan(const std::function<fftw_plan()>& make) {
    std::lock_guard lock(PlannerMutex());
    plan_ = make();
}

FftwDoublePlan::~FftwDoublePlan() {
    if (plan_ == nullptr) return;
    std::lock_guard lock(PlannerMutex());
    fftw_destroy_plan(plan_);
}

void FftwDoublePlan::Execute() const {
    if (plan_ != nullptr) fftw_execute(plan_);
}
