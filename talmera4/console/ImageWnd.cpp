#include "talmera4/console/ImageWnd.h"

namespace {
constexpr ui::Colour kRed = 0x0000FF;
constexpr ui::Colour kGreen = 0x00FF00;
}  // namespace

void CFFTWnd::Init() {
    Size = ui::Picture::kSize;
    picture_.Fill(0);
    picture_.SetOverlay([](ui::Canvas& canvas) { canvas.Ellipse(254, 254, 258, 258, {kRed, 1}); });
}

CImageWnd::~CImageWnd() {
    picture_.SetOverlay(nullptr);
    picture_.OnClick(nullptr);
}

void CImageWnd::Init() {
    Size = ui::Picture::kSize;
    MarkerX = MarkerY = -1;
    picture_.Fill(0);
    picture_.SetOverlay([this](ui::Canvas& canvas) { Paint(canvas); });
    picture_.OnClick([this](ui::MouseButton button, int x, int y) {
        if (button == ui::MouseButton::Right) OnRButtonDown(x, y);
    });
}

void CImageWnd::OnRButtonDown(int x, int y) {
    MarkerX = x;
    MarkerY = y;
    picture_.Invalidate();
}

void CImageWnd::Paint(ui::Canvas& canvas) const {
    canvas.Ellipse(248, 248, 264, 264, {kRed, 1});
    if (MarkerX >= 0 && MarkerY >= 0) {
        canvas.Ellipse(MarkerX - 8, MarkerY - 8, MarkerX + 8, MarkerY + 8, {kGreen, 1});
    }
}
