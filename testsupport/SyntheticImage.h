#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An image whose CTF is known: white noise (or an amorphous phase object, whose spectrum falls with
// frequency) filtered by an astigmatic CTF with an envelope, as contrast on a mean dose, with Poisson noise.
struct SyntheticCtf {
    int32_t nx = 1024;
    int32_t ny = 1024;
    double pixelSize = 2.948;  // A
    double kiloVolts = 200.0;
    double csMillimetres = 2.12;
    double amplitudeContrast = 0.07;
    double df1 = 15000.0;       // A, along angleDegrees
    double df2 = 15000.0;       // A, perpendicular to it
    double angleDegrees = 0.0;  // from the x axis towards increasing rows
    double envelopeB = 100.0;   // A^2; amplitude envelope exp(-B g^2 / 4)
    bool phaseObject = false;
    double contrast = 0.15;  // standard deviation of the contrast before the noise
    double dose = 20.0;      // mean counts per pixel
    uint32_t seed = 1;
};

// nx x ny counts, x fastest.
std::vector<float> MakeSyntheticImage(const SyntheticCtf& settings);

// The amplitude transfer of the images MakeSyntheticImage makes: at a spatial frequency g (1/A) the CTF at
// the defocus in g's direction, times an envelope that does not depend on the defocus. An image's expected
// power at g is its shot noise plus a constant times the transfer's square.
class SyntheticTransfer {
public:
    explicit SyntheticTransfer(const SyntheticCtf& settings);

    // At (fx, fy) in 1/A, with the settings' own defocus and astigmatism.
    double operator()(double fx, double fy) const;

    // The envelope at g^2 = fx^2 + fy^2, and, for a phase object, the specimen's spectrum.
    double Envelope(double g2) const;

    // The CTF at g^2 for a defocus in A.
    double Ctf(double g2, double defocus) const;

private:
    SyntheticCtf settings_;
    double wavelength_;  // A
    double phaseShift_;  // of the amplitude contrast
};

// A single-section MRC file of mode 1 (16-bit integers, rounded and clamped) or 2 (float32), written field
// by field, little-endian.
bool WriteMrc(const std::string& path, int32_t nx, int32_t ny, int32_t mode, const std::vector<float>& pixels,
              float pixelSize);

// The first section of a mode-1 or mode-2 MRC file as floats.
bool ReadMrc(const std::string& path, int32_t* nx, int32_t* ny, std::vector<float>* pixels);

// A fresh folder below the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
