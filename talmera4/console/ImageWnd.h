#pragma once

#include "platform/ui/Picture.h"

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

// The image window: the picture with a red centre mark and a green marker at the last right
// click. Clicks and the marker are in client pixels, y from the top of the window.
class CImageWnd {
public:
    explicit CImageWnd(ui::Picture& picture) : picture_(picture) {}
    ~CImageWnd();
    void Init();
    bool SetImage(const unsigned char* data) { return picture_.SetImage(data); }
    void OnRButtonDown(int x, int y);

    int Size = 0;
    // Set and read on the user-interface thread only; (-1, -1): no marker.
    int MarkerX = 0, MarkerY = 0;

private:
    void Paint(ui::Canvas& canvas) const;
    ui::Picture& picture_;
};
