#pragma once

#include <pthread.h>

#include "mrc/dim.h"

// Two-dimensional single-precision FFTs of buffers in FFT layout (d.y rows of d.x + 2 floats), unnormalised.
// FFTW's planner is not thread-safe, its execution is: every plan made or destroyed here holds
// mutex_fftwplan, and any other FFTW code of the process (double precision included) must hold it too.
// Transforms need an even d.x and positive sizes; others do nothing.

// The one process-wide FFTW planning lock, statically initialised.
extern pthread_mutex_t mutex_fftwplan;

// Holds mutex_fftwplan for its lifetime.
class FFTWPlanLock {
public:
    FFTWPlanLock() { pthread_mutex_lock(&mutex_fftwplan); }
    ~FFTWPlanLock() { pthread_mutex_unlock(&mutex_fftwplan); }
    FFTWPlanLock(const FFTWPlanLock&) = delete;
    FFTWPlanLock& operator=(const FFTWPlanLock&) = delete;
};

// The lock exists from program start to end; these only keep the calling convention.
void initFFTWLock();
void freeFFTWLock();

void fft2d(float* buf, DIM d);
void ifft2d(float* buf, DIM d);
void fft2d_safe(float* buf, DIM d);
void ifft2d_safe(float* buf, DIM d);

// Cached plans for one buffer, for one thread's repeated transforms.
void SetFastFFT(float* buf, DIM d);
void fft2d_fast();
void ifft2d_fast();
void ReleaseFastFFT();
