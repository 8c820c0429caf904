#pragma once

#include <cstdint>

// The entry point of the outside CTF library ("CTFFIND3"), as a program that loads the library at run time
// calls it: image, nx, ny, Cs (mm), kV, amplitude contrast, magnification, detector pixel (um), box,
// resolution low and high, defocus low, high and step; then Df1, Df2, angle and CC written back; the flag;
// and the box x box spectrum written back. Every argument is passed by reference.
using CtfFind3Entry = void (*)(const float*, const int32_t*, const int32_t*, const float*, const float*,
                               const float*, const float*, const float*, const int32_t*, const float*,
                               const float*, const float*, const float*, const float*, float*, float*, float*,
                               float*, const int32_t*, float*);
