#pragma once

#include "platform/ui/Picture.h"
#include "talmera4/core/ModuleContext.h"

class CFLinkStage;

// The power-spectrum window: a 512 x 512 grey picture with a small red centre circle.
class CFFTWnd {
public:
    explicit CFFTWnd(ui::Picture& picture) : picture_(picture) {}
    ~CFFTWnd() { picture_.SetOverlay(nullptr); }
    // Black picture, overlay installed; the view's initial update calls it once.
    void Init();
    // One 512 x 512 8-bit picture, bottom row first; from any thread.
    bool SetImage(const unsigned char* data) { return picture_.SetImage(data); }
    int Size = 0;

private:
    ui::Picture& picture_;
};

// The image window: the picture with a red centre mark, a green marker at the last right click and,
// while the TV live view runs in search mode and the hole search's Display is on, the hole and its
// four neighbours. A left click calibrates the stage to the screen by hand or, once linked, moves the
// clicked point to the centre. Clicks, marker and marks are in client pixels, y from the top of the
// window. The live frames are shown bottom row first, so client y grows as the frames' row index
// falls: the direction in which the link stage's matrix and the hole search's vectors count y.
class CImageWnd {
public:
    explicit CImageWnd(ModuleContext& context) : context_(context), picture_(context.ImageWindow) {}
    ~CImageWnd();
    void Init();
    bool SetImage(const unsigned char* data) { return picture_.SetImage(data); }
    void OnRButtonDown(int x, int y);
    // On the user-interface thread; asks the TEM server for the low-dose mode first.
    void OnLButtonDown(int x, int y);

    int Size = 0;
    // Set and read on the user-interface thread only; (-1, -1): no marker.
    int MarkerX = 0, MarkerY = 0;

private:
    void Paint(ui::Canvas& canvas) const;
    void PaintHoleMesh(ui::Canvas& canvas) const;
    bool InSearchMode() const;
    // The clicks after the X move (step 1) and after the Y move (step 2) of the manual calibration.
    void CalibrateX(CFLinkStage& link, int x, int y);
    void CalibrateY(CFLinkStage& link, int x, int y);
    void MoveToCentre(CFLinkStage& link, int x, int y);

    ModuleContext& context_;
    ui::Picture& picture_;
};
