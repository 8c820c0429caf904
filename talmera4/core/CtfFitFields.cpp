/*
 * Registers the shared CTF-fit fields with a module's settings record and property table, and
 * copies them into the defocus scan's settings.
 */
#include "talmera4/core/CtfFitFields.h"

void CtfFitFields::AddFitFields(SettingsTable& table, size_t first) {
    // Each field lies four bytes after the previous one, so the eight floats fill 32 bytes
    // starting at first. The defaults given here repeat the member initialisers.
    table.Field("PixelSize", first, PixelSize, 1.0f)
        .Field("Cs", first + 4, Cs, 2.12f)
        .Field("Wgh", first + 8, Wgh, 0.14f)
        .Field("DefocusLow", first + 12, DefocusLow, 0.0f)
        .Field("DefocusHigh", first + 16, DefocusHigh, 15000.0f)
        .Field("DefocusStep", first + 20, DefocusStep, 1000.0f)
        .Field("ResolutionLow", first + 24, ResolutionLow, 30.0f)
        .Field("ResolutionHigh", first + 28, ResolutionHigh, 6.0f);
}

// The caller supplies only the pixel-size description. The other descriptions and the three group
// names are fixed here.
void CtfFitFields::AddFitProperties(PropertyTable& table, const char* pixelSizeDescription) {
    table.Group("CTF parameters")
        .Float("PixelSize(A)", PixelSize, pixelSizeDescription)
        .Float("Cs(mm)", Cs, "Spherical aberration coefficient in mm")
        .Float("Wgh", Wgh, "Weight factor of cosine component of CTF");
    table.ValueList("Defocs(A)")
        .Float("Low", DefocusLow, "Lower limit of defocus search")
        .Float("High", DefocusHigh, "Higher limit of defocus search")
        .Float("Step", DefocusStep, "Defocus step of defocus search");
    table.ValueList("Resolution(A)")
        .Float("Low", ResolutionLow, "Lower limit of searching resolution")
        .Float("High", ResolutionHigh, "Higher limit of searching resolution");
}

// The PixelSize field is not copied. The pixelSize and imageSize arguments describe the
// transformed image, and the other eight values come from the fields.
DefocusFitSettings CtfFitFields::FitSettings(float kV, float pixelSize, int32_t imageSize,
                                             int32_t backgroundReach) const {
    DefocusFitSettings fit;
    fit.kV = kV;
    fit.csMillimetres = Cs;
    fit.amplitudeWeight = Wgh;
    fit.pixelSize = pixelSize;
    fit.imageSize = imageSize;
    fit.resolutionLow = ResolutionLow;
    fit.resolutionHigh = ResolutionHigh;
    fit.defocusLow = DefocusLow;
    fit.defocusHigh = DefocusHigh;
    fit.defocusStep = DefocusStep;
    fit.backgroundReach = backgroundReach;
    return fit;
}
