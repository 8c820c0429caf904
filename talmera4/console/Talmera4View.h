#pragma once

#include "talmera4/console/ImageWnd.h"
#include "talmera4/core/ModuleContext.h"

// The form view: the image window (control 1001) at (20, 20) and the power-spectrum window (control 1000) at
// (552, 20), both 512 x 512, whatever the frame's size.
class CTalmera4View {
public:
    static constexpr int kImageWndId = 1001;
    static constexpr int kFFTWndId = 1000;
    static constexpr int kImageWndX = 20, kImageWndY = 20;
    static constexpr int kFFTWndX = 552, kFFTWndY = 20;

    explicit CTalmera4View(ModuleContext& context) : ImageWnd(context), FFTWnd(context.SpectrumWindow) {}

    // Both picture windows initialised.
    void OnInitialUpdate() {
        ImageWnd.Init();
        FFTWnd.Init();
    }

    CImageWnd ImageWnd;
    CFFTWnd FFTWnd;
};
