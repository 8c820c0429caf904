/*
 * Runs in-place single-precision 2D real-to-complex and complex-to-real FFTW transforms, making
 * and destroying plans under the shared planning lock but executing them outside it. The one-shot
 * calls plan, execute and destroy each time. SetFastFFT caches a forward and an inverse plan for
 * one buffer, which the fast calls run until ReleaseFastFFT or the next SetFastFFT.
 */
#include "mrc/safefft.h"

#include <fftw3.h>

pthread_mutex_t mutex_fftwplan = PTHREAD_MUTEX_INITIALIZER;

namespace {

fftwf_plan plan_fft_fast = nullptr;
fftwf_plan plan_ifft_fast = nullptr;

bool transformable(const float* buf, DIM d) {
    return buf && d.x > 0 && d.y > 0 && d.x % 2 == 0;
}

fftwf_plan makePlan(float* buf, DIM d, bool forward) {
    FFTWPlanLock lock;
    // Image and spectrum share buf, so each row holds d.x + 2 floats.
    auto* spectrum = reinterpret_cast<fftwf_complex*>(buf);
    return forward ? fftwf_plan_dft_r2c_2d(d.y, d.x, buf, spectrum, FFTW_ESTIMATE)
                   : fftwf_plan_dft_c2r_2d(d.y, d.x, spectrum, buf, FFTW_ESTIMATE);
}

void destroyPlan(fftwf_plan& plan) {
    if (!plan) return;
    FFTWPlanLock lock;
    fftwf_destroy_plan(plan);
    plan = nullptr;
}

void transform(float* buf, DIM d, bool forward) {
    if (!transformable(buf, d)) return;
    fftwf_plan plan = makePlan(buf, d, forward);
    if (!plan) return;
    fftwf_execute(plan);
    destroyPlan(plan);
}

}  // namespace

void initFFTWLock() {}
void freeFFTWLock() {}

// Every plan is made under the lock, so the plain and the _safe forms behave alike.
void fft2d(float* buf, DIM d) {
    transform(buf, d, true);
}
void ifft2d(float* buf, DIM d) {
    transform(buf, d, false);
}
void fft2d_safe(float* buf, DIM d) {
    transform(buf, d, true);
}
void ifft2d_safe(float* buf, DIM d) {
    transform(buf, d, false);
}

void SetFastFFT(float* buf, DIM d) {
    // Earlier plans go first, so an invalid size leaves no plans and the fast calls do nothing.
    ReleaseFastFFT();
    if (!transformable(buf, d)) return;
    plan_fft_fast = makePlan(buf, d, true);
    plan_ifft_fast = makePlan(buf, d, false);
}

void fft2d_fast() {
    if (plan_fft_fast) fftwf_execute(plan_fft_fast);
}

void ifft2d_fast() {
    if (plan_ifft_fast) fftwf_execute(plan_ifft_fast);
}

void ReleaseFastFFT() {
    destroyPlan(plan_fft_fast);
    destroyPlan(plan_ifft_fast);
}
