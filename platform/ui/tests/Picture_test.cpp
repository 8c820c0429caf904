/*
 * Tests for ui::Picture and ui::Canvas. A Picture takes kBytes of 8-bit gray data and turns it
 * into an RGB screen with Render. View gives the same screen plus any overlay. The tests cover the
 * row order, overlays that never touch the data, SetImage racing Render on two threads, click
 * dispatch, and canvas drawing clipped at the edges.
 */
#include "platform/ui/Picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Picture, FirstDataRowIsTheBottomScreenRow) {
    ui::Picture picture;
    std::vector<uint8_t> data(ui::Picture::kBytes, 0);
    // Only the first kSize bytes are lit, which is data row 0, as GetDataPixel(0, 7) confirms
    // below.
    std::fill(data.begin(), data.begin() + ui::Picture::kSize, 255);
    ASSERT_TRUE(picture.SetImage(data.data()));
    auto screen = picture.Render();
    for (int x : {0, 100, 511}) {
        // Data row 0 lands on the bottom screen row, 511, while rows 510 and 0 stay black, so
        // exactly one row is lit.
        EXPECT_EQ(screen.GetPixel(x, 511), ui::Rgb(255, 255, 255));
        EXPECT_EQ(screen.GetPixel(x, 510), 0u);
        EXPECT_EQ(screen.GetPixel(x, 0), 0u);
    }
    EXPECT_EQ(picture.GetDataPixel(0, 7), 255);
    // A null buffer is refused.
    EXPECT_FALSE(picture.SetImage(nullptr));
}

TEST(Picture, OverlaysAreDrawnOnTheViewCopyOnly) {
    ui::Picture picture;
    picture.Fill(10);
    picture.SetOverlay([](ui::Canvas& canvas) {
        // The box runs from 248 to 264 with the right edge exclusive, so the circle is centred
        // near 256 with radius 8; a 1-pixel pen draws only the outline, and the centre keeps the
        // fill of 10.
        canvas.Ellipse(248, 248, 264, 264, {ui::Rgb(255, 0, 0), 1});
    });
    auto view = picture.View();
    EXPECT_EQ(view.GetPixel(248, 256), ui::Rgb(255, 0, 0));  // left edge of the circle
    EXPECT_EQ(view.GetPixel(263, 256), ui::Rgb(255, 0, 0));  // right edge, box right exclusive
    EXPECT_EQ(view.GetPixel(256, 256), ui::Rgb(10, 10, 10));
    // Every data row in columns 240 to 269 still holds 10, so the overlay went only into the view
    // copy.
    for (int row = 0; row < ui::Picture::kSize; ++row) {
        for (int column = 240; column < 270; ++column) ASSERT_EQ(picture.GetDataPixel(row, column), 10);
    }
    EXPECT_EQ(picture.Render().GetPixel(248, 256), ui::Rgb(10, 10, 10));
}

TEST(Picture, ConcurrentSetImageAndPaintingNeverShowATornFrame) {
    ui::Picture picture;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint8_t> dark(ui::Picture::kBytes, 0), bright(ui::Picture::kBytes, 200);
        // The writer alternates 400 whole-buffer writes of 0 and 200.
        for (int i = 0; i < 400; ++i) picture.SetImage(i % 2 ? bright.data() : dark.data());
        done = true;
    });
    int paints = 0;
    // Painting goes on until the writer is done and at least 10 frames were checked, so some
    // frames are always tested.
    while (!done || paints < 10) {
        auto view = picture.Render();
        const uint8_t* rgb = view.Rgb();
        uint8_t first = rgb[0];
        size_t size = static_cast<size_t>(ui::Picture::kBytes) * 3;
        // A stride of 997 samples bytes spread over the whole frame; a frame mixing old and new
        // data would show both 0 and 200.
        for (size_t i = 0; i < size; i += 997) ASSERT_EQ(rgb[i], first) << "torn frame at byte " << i;
        // The stride may skip the final byte, so it is checked on its own.
        ASSERT_EQ(rgb[size - 1], first);
        ++paints;
    }
    writer.join();
}

TEST(Picture, ClicksGoToTheHandler) {
    ui::Picture picture;
    std::vector<int> seen;
    picture.OnClick([&](ui::MouseButton button, int x, int y) {
        // The right button is stored as 1, any other button as 0.
        seen = {button == ui::MouseButton::Right ? 1 : 0, x, y};
    });
    picture.Click(ui::MouseButton::Right, 100, 300);
    EXPECT_EQ(seen, (std::vector<int>{1, 100, 300}));
}

TEST(Canvas, WidePenEllipseAndTextAreClipped) {
    ui::Canvas canvas(32, 32);
    // The box reaches past the top-left of the 32x32 canvas; the visible part with the wide pen
    // still lights (9, 0).
    canvas.Ellipse(-10, -10, 10, 10, {ui::Rgb(0, 0, 255), 2});
    EXPECT_EQ(canvas.GetPixel(9, 0), ui::Rgb(0, 0, 255));
    // At (20, 20) the '+' glyph has an empty top row and its bar on y 23, and 'X' lights x 26 on
    // the top row.
    canvas.Text(20, 20, "+X", ui::Rgb(255, 255, 0));
    EXPECT_EQ(canvas.GetPixel(22, 20), 0u);                    // '+' top row is empty
    EXPECT_EQ(canvas.GetPixel(22, 23), ui::Rgb(255, 255, 0));  // '+' bar
    EXPECT_EQ(canvas.GetPixel(26, 20), ui::Rgb(255, 255, 0));  // 'X' top-left
    // "YY" at (30, 30) runs off the canvas and must be clipped; a read outside the canvas gives 0.
    canvas.Text(30, 30, "YY", 0xFFFFFF);
    EXPECT_EQ(canvas.GetPixel(-1, -1), 0u);
}

}  // namespace
