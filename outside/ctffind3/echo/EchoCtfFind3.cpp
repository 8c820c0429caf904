// A stand-in for the CTF library that records the arguments of every call, for tests of the plumbing around
// it. Each call appends one line to the file named by CTFFIND3_ECHO_LOG (when set):
//   nx ny cs kv wgh mag dstep box resmin resmax dfmin dfmax dfstep flag sum first last
// (sum, first and last of the image). Results: Df1 = highest defocus, Df2 = lowest defocus, Angast 45,
// CC 0.25, and the spectrum 0, 1, 2, ... in storage order.
#include <cstdio>
#include <cstdlib>

#include "outside/ctffind3/CtfFind3.h"

extern "C" __attribute__((visibility("default"))) void CTFFIND3(
    const float* image, const int32_t* nx, const int32_t* ny, const float* csMillimetres,
    const float* kiloVolts, const float* amplitudeContrast, const float* magnification,
    const float* detectorPixelMicrometres, const int32_t* box, const float* resolutionLow,
    const float* resolutionHigh, const float* defocusLow, const float* defocusHigh, const float* defocusStep,
    float* df1, float* df2, float* angast, float* cc, const int32_t* flag, float* spectrum) {
    const long long count = static_cast<long long>(*nx) * *ny;
    double sum = 0.0;
    for (long long i = 0; i < count; ++i) sum += image[i];
    if (const char* path = std::getenv("CTFFIND3_ECHO_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(
                log, "%d %d %.9g %.9g %.9g %.9g %.9g %d %.9g %.9g %.9g %.9g %.9g %d %.17g %.9g %.9g\n", *nx,
                *ny, *csMillimetres, *kiloVolts, *amplitudeContrast, *magnification,
                *detectorPixelMicrometres, *box, *resolutionLow, *resolutionHigh, *defocusLow, *defocusHigh,
                *defocusStep, *flag, sum, count > 0 ? image[0] : 0.0f, count > 0 ? image[count - 1] : 0.0f);
            std::fclose(log);
        }
    }
    *df1 = *defocusHigh;
    *df2 = *defocusLow;
    *angast = 45.0f;
    *cc = 0.25f;
    const long long cells = static_cast<long long>(*box) * *box;
    for (long long i = 0; i < cells; ++i) spectrum[i] = static_cast<float>(i);
}
