#pragma once

#include <complex>
#include <cstddef>

#include "mrc/dim.h"

// Float-image helpers: statistics, dark and gain correction, display scaling, cropping, FFT buffer layouts,
// Fourier binning and spectrum masks. Images are packed rows of floats unless a function says FFT layout:
// d.y rows of d.x + 2 floats, each row holding d.x / 2 + 1 complex values after a forward transform.

struct CPLX {
    float re;
    float im;
};

CPLX cXc(CPLX a, CPLX b);
void CPLXAdd(CPLX* a, CPLX* b, int n);

void MinMaxMean(float* v, std::size_t n, float& min, float& max, float& mean);
// Accumulates over several calls: min and max only move outward, mean += sum / n.
void MinMaxMean(float* v, int n, float& min, float& max, double& mean);
float STD(float* v, std::size_t n, float mean);
// Display range cutting `fraction` of the values off each end, by a 400-bin histogram.
void histMinMax(float* v, int n, float& lo, float& hi, float fraction);

// (img - dark) * gain in place, each part when asked for; false for a missing buffer.
bool ApplyRef(float* img, bool bDark, float* dark, bool bGain, float* gain, std::size_t n);
// Section 0 of an nx x ny MRC file as a new[] float array; null when it cannot be read whole.
float* ReadRef(const char* path, int nx, int ny);
void buf2mrc(const char* path, float* data, int nx, int ny, int nz);

// 0..255 display values by the histogram range at 0.005; output untouched when the range is empty.
void buf2Disp(char* out, float* v, int n);
void buf2DispShort(short* out, float* v, int n);

void fft2buf(float* out, float* in, DIM d);
void buf2fft(float* in, float* out, DIM d);
// Half-plane modulus (d.y rows of d.x / 2 + 1) to a centred full plane of stride d.x + 2.
void FFTModulusToDispBuf(float* half, float* full, DIM d);
// Rows of (n + 2) / 2 modulus values to a centred n x n log display.
void FFTDataToLogDisp(float* modulus, float* out, int n);

DIM verifyCropSize(int nx, int ny, int x0, int y0, DIM& size, int bin);
DIM crop(float* img, DIM imsize, float* out, int x0, int y0, DIM& size, int bin);
DIM crop2fft(float* img, DIM imsize, float* out, int x0, int y0, DIM& size, int bin);

// Radial raised-cosine low-pass of an n-row half-plane spectrum.
void cosmask2d(std::complex<float>* spec, int n);
// Shifts the image of a half-plane spectrum by (sx, sy) pixels.
void shift2d_phase(float* spec, DIM d, float sx, float sy);
// Subtracts the average central (2r - 1)-box of `count` size x size maps from each map.
void rmNoiseCC(float* maps, int size, int count, int r);

// Fourier-bins an image in FFT layout (transformed in place) to a x a and scales it for display.
void BinFFTDispBufToChar(char* out, int a, float* img, DIM d);
void BinFFTDispBufToChar(short* out, int a, float* img, DIM d);
// Inverse-transforms an a x a spectrum in FFT layout and scales it for display.
void DispFFTToDispShort(short* out, float* spec, int a);
