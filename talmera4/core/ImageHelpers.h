// Free image functions shared by the function modules: 8-bit displays of images and spectra, binning,
// FFT cross-correlation with peak search, box copies into the padded transform layout, the rotational
// average of a power spectrum, row flips and property-text copies.
//
// Padded layout: an n x n real image held as n rows of n + 2 doubles (FFTW's in-place real-to-complex
// layout). After a forward transform row r holds n/2 + 1 complex values of vertical frequency r (r <= n/2)
// or r - n (r > n/2). Every size a caller passes is checked: a call with sizes the layout cannot hold does
// nothing (or returns a zero shift).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct PixelShift {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PixelShift&) const = default;
};

// Side of a TV frame and of the image and spectrum windows.
constexpr int32_t kDisplaySide = 512;

// Doubles per row of the padded layout for an n x n image.
constexpr size_t PaddedStride(int32_t n) {
    return static_cast<size_t>(n) + 2;
}
constexpr size_t PaddedSize(int32_t n) {
    return static_cast<size_t>(n) * PaddedStride(n);
}

void HistogramDisplayRange(const float* image, int32_t width, int32_t height, float borderFraction,
                           float& low, float& high, float& mean);
void SpectrumToDisplay(double* transform, uint8_t* out, double backgroundPercent, double scaling);
void BinFloatToDisplay(const float* image, int32_t n, uint8_t* out, int32_t m, float lowLimit,
                       float highLimit);
void BinAverage(float* out, const float* image, int32_t n, int32_t m);
void CrossCorrelate(double* a, double* b, int32_t n);
PixelShift TVFrameShift(const uint8_t* frameA, const uint8_t* frameB, int32_t n);
PixelShift ImageShift(const float* imageA, const float* imageB, int32_t size, int32_t n);
void CopyTVBox(const uint8_t* frame, double* out, int32_t n);
void MakeDiscMask(double* out, int32_t n, double radius);
float FindPeak(const double* data, int32_t n, int32_t& x, int32_t& y);
void PropertyText(std::string_view text, char* destination, size_t capacity);
void RadialAverage(const double* power, float* out, int32_t n, int32_t reach);
void FlipRows(void* destination, const void* source, int32_t rowBytes, int32_t rows);
void CopyFloatBox(double* out, const float* image, int32_t stride, int32_t x0, int32_t y0, int32_t n);

// A value as an 8-bit display pixel: NaN and values <= 0 give 0, values >= 255 give 255, others truncate.
uint8_t ToDisplayPixel(double value);
