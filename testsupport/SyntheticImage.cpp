/*
 * Builds test images with a known CTF. Gaussian white noise is transformed with FFTW, multiplied
 * by an astigmatic CTF and envelope in frequency space, and transformed back. It is then scaled to
 * a set contrast standard deviation and sampled as Poisson counts around a mean dose.
 * SyntheticTransfer computes that same filter so tests can compare fitted values with it. The file
 * also writes and reads single-section MRC files little-endian, field by field, and provides a
 * temporary folder removed with its object.
 */
#include "testsupport/SyntheticImage.h"

#include <fftw3.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Relativistic electron wavelength in A from the physical constants.
double Wavelength(double volts) {
    const double h = 6.62607015e-34, m0 = 9.1093837015e-31, e = 1.602176634e-19, c = 299792458.0;
    // The relativistic wavelength is h / sqrt(2 m0 e V (1 + eV / (2 m0 c^2))), converted from
    // metres to angstroms by 1e10. At 200 kV this gives about 0.0251 A.
    return 1e10 * h / std::sqrt(2.0 * m0 * e * volts * (1.0 + e * volts / (2.0 * m0 * c * c)));
}

void PutInt32(unsigned char* header, size_t offset, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Bytes are taken lowest first by shifting, so the output is little-endian on any host.
    for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

void PutFloat(unsigned char* header, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // The float's bit pattern is stored as an integer, not its value converted.
    PutInt32(header, offset, static_cast<int32_t>(bits));
}

int32_t GetInt32(const unsigned char* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

SyntheticTransfer::SyntheticTransfer(const SyntheticCtf& settings)
    : settings_(settings),
      wavelength_(Wavelength(settings.kiloVolts * 1000.0)),
      phaseShift_(std::asin(settings.amplitudeContrast)) {}

double SyntheticTransfer::Envelope(double g2) const {
    const double envelope = std::exp(-0.25 * settings_.envelopeB * g2);
    // For a phase object, the factor 0.3 + 1/sqrt(1 + 400 g^2) is 1.3 at g = 0 and falls towards
    // 0.3. At g = 0.1 per A it is 0.3 + 1/sqrt(5), about 0.747.
    return settings_.phaseObject ? envelope * (0.3 + 1.0 / std::sqrt(1.0 + g2 * 20.0 * 20.0)) : envelope;
}

double SyntheticTransfer::Ctf(double g2, double defocus) const {
    // Cs is converted from millimetres to angstroms by 1e7. Defocus is positive for underfocus in
    // this sign convention.
    const double cs = settings_.csMillimetres * 1e7, lambda = wavelength_;
    const double chi = kPi * lambda * g2 * defocus - 0.5 * kPi * cs * lambda * lambda * lambda * g2 * g2;
    return std::sin(chi + phaseShift_);
}

double SyntheticTransfer::operator()(double fx, double fy) const {
    const double g2 = fx * fx + fy * fy;
    const double phi = std::atan2(fy, fx), axis = settings_.angleDegrees * kPi / 180.0;
    // Along the axis the cosine is 1 and the defocus is df1. At 90 degrees from the axis it is -1
    // and the defocus is df2.
    const double defocus = 0.5 * (settings_.df1 + settings_.df2 +
                                  (settings_.df1 - settings_.df2) * std::cos(2.0 * (phi - axis)));
    return Ctf(g2, defocus) * Envelope(g2);
}

std::vector<float> MakeSyntheticImage(const SyntheticCtf& s) {
    const size_t count = static_cast<size_t>(s.nx) * s.ny;
    // A real-to-complex transform stores only nx/2 + 1 columns, the rest being
    // conjugate-symmetric.
    const size_t columns = static_cast<size_t>(s.nx / 2 + 1);
    std::vector<double> real(count);
    fftw_complex* spectrum = fftw_alloc_complex(columns * s.ny);
    // The plans are made before the data is filled, because FFTW_ESTIMATE planning leaves the
    // arrays untouched.
    fftw_plan forward = fftw_plan_dft_r2c_2d(s.ny, s.nx, real.data(), spectrum, FFTW_ESTIMATE);
    fftw_plan backward = fftw_plan_dft_c2r_2d(s.ny, s.nx, spectrum, real.data(), FFTW_ESTIMATE);

    std::mt19937 random(s.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // The same engine later draws the Poisson counts, so one seed fixes the whole image.
    for (double& value : real) value = gauss(random);
    fftw_execute(forward);
    const SyntheticTransfer transfer(s);
    for (int32_t row = 0; row < s.ny; ++row) {
        // Rows past ny/2 hold negative frequencies. With ny = 1024, row 1000 is -24 / (1024 *
        // pixelSize).
        const double fy = (row <= s.ny / 2 ? row : row - s.ny) / (s.ny * s.pixelSize);
        for (size_t column = 0; column < columns; ++column) {
            const double fx = static_cast<double>(column) / (s.nx * s.pixelSize);
            const double t = transfer(fx, fy);
            spectrum[row * columns + column][0] *= t;
            spectrum[row * columns + column][1] *= t;
        }
    }
    // Zeroing the DC term gives the contrast a zero mean, so the dose alone sets the mean count.
    spectrum[0][0] = spectrum[0][1] = 0.0;
    // The inverse transform is unnormalised, scaling values by nx * ny. The RMS normalisation
    // below cancels that factor.
    fftw_execute(backward);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(spectrum);

    double sumSquares = 0.0;
    for (double value : real) sumSquares += value * value;
    // After this scale the contrast term has a root mean square equal to s.contrast.
    const double scale = s.contrast / std::sqrt(sumSquares / static_cast<double>(count));
    std::vector<float> image(count);
    for (size_t i = 0; i < count; ++i) {
        // The mean count is clamped so it never goes below zero where the contrast is strongly
        // negative.
        std::poisson_distribution<int> counts(std::max(0.0, s.dose * (1.0 + scale * real[i])));
        image[i] = static_cast<float>(counts(random));
    }
    return image;
}

bool WriteMrc(const std::string& path, int32_t nx, int32_t ny, int32_t mode, const std::vector<float>& pixels,
              float pixelSize) {
    unsigned char header[1024] = {};
    double sum = 0.0, sumSquares = 0.0;
    float minimum = pixels.empty() ? 0.0f : pixels[0], maximum = minimum;
    for (float value : pixels) {
        sum += value;
        sumSquares += static_cast<double>(value) * value;
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
    // n is at least 1, so an empty pixel list gives zero statistics instead of a division by zero.
    const double n = std::max<double>(1.0, static_cast<double>(pixels.size()));
    const double mean = sum / n;
    PutInt32(header, 0, nx);
    PutInt32(header, 4, ny);
    PutInt32(header, 8, 1);
    PutInt32(header, 12, mode);
    PutInt32(header, 28, nx);  // mx
    PutInt32(header, 32, ny);  // my
    PutInt32(header, 36, 1);   // mz
    // The cell size in angstroms is the pixel count times the pixel size. The cell angles are 90
    // degrees.
    PutFloat(header, 40, nx * pixelSize);
    PutFloat(header, 44, ny * pixelSize);
    PutFloat(header, 48, pixelSize);
    PutFloat(header, 52, 90.0f);
    PutFloat(header, 56, 90.0f);
    PutFloat(header, 60, 90.0f);
    PutInt32(header, 64, 1);  // mapc
    PutInt32(header, 68, 2);  // mapr
    PutInt32(header, 72, 3);  // maps
    PutFloat(header, 76, minimum);
    PutFloat(header, 80, maximum);
    PutFloat(header, 84, static_cast<float>(mean));
    std::memcpy(header + 208, "MAP ", 4);
    header[212] = 0x44;  // little-endian machine stamp
    header[213] = 0x44;
    // The variance is clamped at zero before the square root, because rounding can make E[x^2] -
    // mean^2 slightly negative.
    PutFloat(header, 216, static_cast<float>(std::sqrt(std::max(0.0, sumSquares / n - mean * mean))));

    std::vector<unsigned char> data;
    // Any mode other than 1 is stored as float32, while the header keeps the mode value as given.
    data.reserve(pixels.size() * (mode == 1 ? 2 : 4));
    for (float value : pixels) {
        if (mode == 1) {
            // Values are clamped before rounding, so 40000 becomes 32767, and lround takes halves
            // away from zero, so -3.5 becomes -4.
            const long rounded = std::lround(std::clamp(value, -32768.0f, 32767.0f));
            const uint16_t bits = static_cast<uint16_t>(static_cast<int16_t>(rounded));
            data.push_back(static_cast<unsigned char>(bits));
            data.push_back(static_cast<unsigned char>(bits >> 8));
        } else {
            unsigned char bytes[4];
            PutFloat(bytes, 0, value);
            data.insert(data.end(), bytes, bytes + 4);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // The fclose result counts too, so a failed final flush makes the write fail.
    return std::fclose(file) == 0 && written;
}

bool ReadMrc(const std::string& path, int32_t* nx, int32_t* ny, std::vector<float>* pixels) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char header[1024];
    bool ok = std::fread(header, 1, sizeof header, file) == sizeof header;
    // A short header gives mode -1 and size 0, which the checks below reject.
    const int32_t mode = ok ? GetInt32(header + 12) : -1;
    const int32_t extended = ok ? GetInt32(header + 92) : -1;
    *nx = ok ? GetInt32(header) : 0;
    *ny = ok ? GetInt32(header + 4) : 0;
    ok =
        ok && (mode == 1 || mode == 2) && extended >= 0 && *nx > 0 && *ny > 0 && *nx <= 65536 && *ny <= 65536;
    // The extended header, whose length is stored at offset 92, is skipped to reach the data.
    ok = ok && std::fseek(file, 1024L + extended, SEEK_SET) == 0;
    const size_t count = ok ? static_cast<size_t>(*nx) * *ny : 0;
    const size_t bytesPerPixel = mode == 1 ? 2 : 4;
    std::vector<unsigned char> data(count * bytesPerPixel);
    ok = ok && std::fread(data.data(), 1, data.size(), file) == data.size();
    std::fclose(file);
    // On failure nx and ny may already have been written, but the pixels are left untouched.
    if (!ok) return false;
    pixels->resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data.data() + i * bytesPerPixel;
        if (mode == 1) {
            (*pixels)[i] = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        } else {
            const uint32_t bits = static_cast<uint32_t>(GetInt32(p));
            // The stored bits are copied into the float unchanged.
            std::memcpy(&(*pixels)[i], &bits, 4);
        }
    }
    return true;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ctffind3-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which the writable std::string buffer allows.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Removal errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}
