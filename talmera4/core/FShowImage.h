#pragma once

#include <cstdint>
#include <vector>

#include "talmera4/core/Function.h"
#include "talmera4/core/NewImageGate.h"

// Module 4, "Display Image": measures the current image of the EM camera module, writes its minimum,
// maximum and mean into the current header and logs them; with window mode 1 it also shows the image,
// binned and contrast-stretched to 512 x 512, in the power-spectrum window.
class CFShowImage final : public CFunction {
public:
    explicit CFShowImage(ModuleContext& context) : CFunction(context, ModuleShowImage) {}

    bool Start() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    enum : int32_t { WindowNone = 0, WindowFFT = 1, WindowNew = 2 };

    int32_t WindowMode = WindowFFT;  // the settings record, "\setting\FShowImage.dat" (4 bytes)
    int32_t DisplaySize = 0;
    std::vector<uint8_t> DisplayImage;  // DisplaySize x DisplaySize, allocated by Init

private:
    void Display();
    NewImageGate shown_;  // each camera image is shown and measured once
};
