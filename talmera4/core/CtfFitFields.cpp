#include "talmera4/core/CtfFitFields.h"

void CtfFitFields::SetFitDefaults() {
    PixelSize = 1.0f;
    Cs = 2.12f;
    Wgh = 0.14f;
    DefocusLow = 0.0f;
    DefocusHigh = 15000.0f;
    DefocusStep = 1000.0f;
    ResolutionLow = 30.0f;
    ResolutionHigh = 6.0f;
}

void CtfFitFields::RecordFitFields(win::RecordFields& r) {
    for (float* field :
         {&PixelSize, &Cs, &Wgh, &DefocusLow, &DefocusHigh, &DefocusStep, &ResolutionLow, &ResolutionHigh})
        r.Field(*field);
}

void CtfFitFields::AddFitProperties(ui::PropertyGrid& grid, const char* pixelSizeDescription) const {
    grid.AddGroup(ui::PropertyGroup::Plain("CTF parameters")
                      .Add(ui::Property::Float("PixelSize(A)", PixelSize, pixelSizeDescription))
                      .Add(ui::Property::Float("Cs(mm)", Cs, "Spherical aberration coefficient in mm"))
                      .Add(ui::Property::Float("Wgh", Wgh, "Weight factor of cosine component of CTF")));
    grid.AddGroup(ui::PropertyGroup::ValueList("Defocs(A)")
                      .Add(ui::Property::Float("Low", DefocusLow, "Lower limit of defocus search"))
                      .Add(ui::Property::Float("High", DefocusHigh, "Higher limit of defocus search"))
                      .Add(ui::Property::Float("Step", DefocusStep, "Defocus step of defocus search")));
    grid.AddGroup(
        ui::PropertyGroup::ValueList("Resolution(A)")
            .Add(ui::Property::Float("Low", ResolutionLow, "Lower limit of searching resolution"))
            .Add(ui::Property::Float("High", ResolutionHigh, "Higher limit of searching resolution")));
}

void CtfFitFields::ApplyFitProperties(const ui::PropertyGrid& grid, int firstGroup) {
    PixelSize = grid.GetFloat(firstGroup, 0);
    Cs = grid.GetFloat(firstGroup, 1);
    Wgh = grid.GetFloat(firstGroup, 2);
    DefocusLow = grid.GetFloat(firstGroup + 1, 0);
    DefocusHigh = grid.GetFloat(firstGroup + 1, 1);
    DefocusStep = grid.GetFloat(firstGroup + 1, 2);
    ResolutionLow = grid.GetFloat(firstGroup + 2, 0);
    ResolutionHigh = grid.GetFloat(firstGroup + 2, 1);
}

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
