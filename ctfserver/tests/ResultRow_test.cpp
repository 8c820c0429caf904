/*
 * Tests the dialog's result grid and thumbnails. It covers the Diff and CC marks at their
 * thresholds and number formats, and scrolling that keeps the newest row in view. It also covers
 * the bounded grid, where old rows leave without renumbering the rest, and the byte cap on kept
 * thumbnails. Last come min-to-max grey scaling, centring in the picture area, and double-click
 * recall.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/ResultMarks.h"
#include "ctfserver/SpectrumThumbnail.h"
#include "testsupport/OrvaneTest.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ResultRows : public testing::Test {
protected:
    // The dialog is built from dispatcher and folder, which are declared before it and so already
    // exist. The dispatcher is bound and the dialog initialised before each test body.
    ResultRows()
        : dialog(dispatcher, {folder.File("ctffind.dat"), folder.File("bin"), std::nullopt, std::nullopt}) {
        dispatcher.BindToCurrentThread();
        dialog.OnInitDialog();
    }
    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    COrvaneDlg dialog;
};

TEST_F(ResultRows, DiffAndCcCellsAreMarkedByTheirThresholds) {
    const std::optional<ui::Colour> none;
    const struct {
        float df1, df2, cc;
        std::optional<ui::Colour> diffMark, ccMark;
    } cases[] = {
        {21000, 19900, 0.0999f, kMarkYellow, kMarkYellow},  // Diff 1100
        {18000, 19600, 0.0f, kMarkRed, kMarkRed},           // Diff -1600
        {20000, 19000, -0.2f, none, kMarkRed},              // Diff 1000
        {19000, 20000, 0.1f, none, none},                   // Diff -1000
        {21500, 20000, kNaN, kMarkRed, kMarkRed},           // Diff 1500
        {kNaN, 20000, 0.5f, none, none},                    // Diff not a number
    };
    // Diff is df1 - df2 with its sign, while the mark uses its absolute value. So -1600 is red and
    // ±1000 is unmarked; a CC of exactly 0.1 is unmarked.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.df1 << " " << c.df2 << " " << c.cc);
        const int n = dialog.BeginResultRow("image.mrc");
        dialog.FinishResultRow(n, c.df1, c.df2, 12.5f, c.cc);
        // Grid row n is result n while the grid still holds every result. Columns 4 and 6 are the
        // only ones that may be marked.
        EXPECT_EQ(dialog.Grid.GetCellBackColor(n, 4), c.diffMark);
        EXPECT_EQ(dialog.Grid.GetCellBackColor(n, 6), c.ccMark);
        EXPECT_EQ(DiffMark(c.df1, c.df2), c.diffMark);
        EXPECT_EQ(CcMark(c.cc), c.ccMark);
        for (int column : {0, 1, 2, 3, 5, 7}) EXPECT_FALSE(dialog.Grid.GetCellBackColor(n, column));
    }
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 0), "1");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 1), "image.mrc");
    // Columns 2 to 4 are 8 wide without decimals, column 5 shows 12.5 as 6 wide with two decimals,
    // and column 6 shows four decimals.
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 2), "   21000");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 3), "   19900");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 4), "    1100");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(2, 4), "   -1600");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 5), " 12.50");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 6), "0.0999");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 7), "  0.00");
}

TEST_F(ResultRows, TheNewestRowStaysInViewAndTakesTheNoticeDrift) {
    for (int n = 1; n <= 13; ++n) {
        EXPECT_EQ(dialog.BeginResultRow("f.mrc"), n);
        EXPECT_EQ(dialog.Grid.GetTextMatrix(n, 2), "Calculating...");
        dialog.FinishResultRow(n, 1, 1, 0, 1);
        // The top row follows TopRowFor: 1 up to n = 12, then n - 11, so result 13 gives 2 and
        // result 100 gives 89.
        EXPECT_EQ(dialog.Grid.GetTopRow(), n < 13 ? 1 : 2) << n;
    }
    EXPECT_EQ(TopRowFor(100), 89);
}

// The grid keeps the newest rows, which keep their numbers, and a double-click still finds each one's
// thumbnail; the rows that have left it leave nothing behind.
TEST_F(ResultRows, TheGridKeepsTheNewestRowsUnderTheirNumbers) {
    // kKept results fit below the header row. Adding 3 more pushes results 1 to 3 out, so result 4
    // sits in grid row 1 and the last result in row kKept.
    constexpr int kKept = COrvaneDlg::kGridRows - 1;
    std::vector<float> spectrum(16, 0.0f);
    int n = 0;
    for (int i = 0; i < kKept + 3; ++i) {
        n = dialog.BeginResultRow("r" + std::to_string(i + 1) + ".mrc");
        dialog.FinishResultRow(n, 21000, 19000, 0, 1);  // Diff 2000: marked red
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        spectrum[static_cast<size_t>(n % 16)] = 1.0f;  // each row's own: its brightest pixel at n % 16
        dialog.StoreThumbnail(spectrum.data(), 4, n);
    }
    EXPECT_EQ(n, kKept + 3);
    EXPECT_EQ(dialog.RowCount(), n);
    EXPECT_EQ(dialog.Grid.GetRows(), COrvaneDlg::kGridRows);
    // A result no longer in the grid gives grid row 0 and has no thumbnail left.
    EXPECT_EQ(dialog.GridRowOf(3), 0);
    EXPECT_TRUE(dialog.ThumbnailOf(3).empty());
    EXPECT_EQ(dialog.GridRowOf(4), 1);
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 0), "4");
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 1), "r4.mrc");
    EXPECT_EQ(dialog.Grid.GetCellBackColor(1, 4), kMarkRed);
    EXPECT_EQ(dialog.GridRowOf(n), kKept);
    EXPECT_EQ(dialog.Grid.GetTextMatrix(kKept, 0), std::to_string(n));
    EXPECT_EQ(dialog.Grid.GetTopRow(), TopRowFor(kKept));

    dialog.Grid.DoubleClickByUser(1, 1);
    EXPECT_EQ(dialog.Picture.GetPixels(), dialog.ThumbnailOf(4));
    // Row 4's spectrum has its one bright pixel at 4 % 16 = 4. Byte 4 is 255 only if row 4's own
    // thumbnail came back, since every other byte of it is 0.
    EXPECT_EQ(dialog.Picture.GetPixels()[4], 255) << "row 4's own thumbnail";
    dialog.Grid.DoubleClickByUser(kKept, 1);
    EXPECT_EQ(dialog.Picture.GetPixels(), dialog.ThumbnailOf(n));
}

// Large thumbnails are kept only while their bytes fit: the oldest rows lose theirs first.
TEST_F(ResultRows, TheThumbnailsKeptStayWithinTheirBytes) {
    constexpr int kSide = 2048;
    constexpr size_t kBytes = size_t{kSide} * kSide;
    // kFit thumbnails of 2048 x 2048 fit the cap. Storing kFit + 3 must drop the three oldest,
    // rows 1 to 3, and keep the rest whole.
    constexpr int kFit = static_cast<int>(COrvaneDlg::kMaxThumbnailBytes / kBytes);
    std::vector<float> spectrum(kBytes, 0.0f);
    // A single 1 among zeros keeps the spectrum from being flat, so each store yields a thumbnail.
    spectrum[1] = 1.0f;
    for (int i = 0; i < kFit + 3; ++i) {
        const int n = dialog.BeginResultRow("big.mrc");
        dialog.FinishResultRow(n, 1, 1, 0, 1);
        dialog.StoreThumbnail(spectrum.data(), kSide, n);
    }
    size_t kept = 0;
    for (int n = 1; n <= dialog.RowCount(); ++n) {
        const size_t bytes = dialog.ThumbnailOf(n).size();
        EXPECT_EQ(bytes, n > 3 ? kBytes : 0u) << n;
        kept += bytes;
    }
    EXPECT_LE(kept, COrvaneDlg::kMaxThumbnailBytes);
    EXPECT_EQ(dialog.Picture.GetSide(), kSide) << "the newest is shown";
}

TEST_F(ResultRows, SpectrumBecomesAThumbnailScaledFromMinimumToMaximum) {
    const float spectrum[4] = {-1.0f, 0.0f, 1.0f, 3.0f};
    auto bytes = SpectrumThumbnail(spectrum, 2);
    ASSERT_TRUE(bytes);
    // scale 64: 0, 64, 128 and 256 -> 255.
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{0, 64, 128, 255}));
    const float flat[4] = {2, 2, 2, 2};
    EXPECT_FALSE(SpectrumThumbnail(flat, 2));

    const int n = dialog.BeginResultRow("flat.mrc");
    dialog.FinishResultRow(n, 1, 1, 0, 1);
    // A flat spectrum yields no thumbnail: the row keeps none, and in this fresh dialog the
    // picture stays at side 0.
    dialog.StoreThumbnail(flat, 2, n);
    EXPECT_TRUE(dialog.ThumbnailOf(n).empty());
    EXPECT_EQ(dialog.Picture.GetSide(), 0);
}

TEST_F(ResultRows, ThumbnailIsCentredInItsAreaAndClipped) {
    const ui::Colour back = ui::Rgb(1, 2, 3);
    for (int side : {64, 300, 128}) {
        SCOPED_TRACE(side);
        std::vector<float> spectrum(static_cast<size_t>(side) * side);
        for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = static_cast<float>(i % side);
        const int n = dialog.BeginResultRow("t.mrc");
        dialog.StoreThumbnail(spectrum.data(), side, n);
        // The picture area is 256 wide. A side of 64 starts at offset 96 and 128 at 64, while 300
        // gives -22 and is clipped on both sides.
        const int offset = 128 - side / 2;
        auto canvas = dialog.Picture.Render(back);
        auto grey = [&](int j) {
            // Each spectrum row runs 0..side-1 across x, so the range is side - 1 and the level is
            // round(j · 256 / (side - 1)), clamped to 255 as in SpectrumThumbnail.
            const double v = std::trunc(j * (256.0 / (side - 1)) + 0.5);
            const auto level = static_cast<uint8_t>(v > 255 ? 255 : v);
            return ui::Rgb(level, level, level);
        };
        // Only a thumbnail smaller than the area leaves background just left of, above and right
        // of its edges.
        if (offset > 0) {
            EXPECT_EQ(canvas.GetPixel(offset - 1, offset), back);
            EXPECT_EQ(canvas.GetPixel(offset, offset - 1), back);
            EXPECT_EQ(canvas.GetPixel(offset + side, offset), back);
        }
        for (int x : {0, 100, 255}) {
            // Samples x = 0, 100 and 255 three rows into the thumbnail, skipping any x outside it;
            // for side 300, x = 0 is spectrum column 22.
            const int j = x - offset;
            if (j >= 0 && j < side) {
                EXPECT_EQ(canvas.GetPixel(x, std::max(offset, 0) + 3), grey(j)) << x;
            }
        }
    }
}

TEST_F(ResultRows, DoubleClickShowsTheRowsThumbnailAgain) {
    std::vector<float> first(16), second(64);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<float>(i);
    for (size_t i = 0; i < second.size(); ++i) second[i] = -static_cast<float>(i);
    const float flat[4] = {1, 1, 1, 1};
    dialog.StoreThumbnail(first.data(), 4, dialog.BeginResultRow("a.mrc"));
    dialog.StoreThumbnail(second.data(), 8, dialog.BeginResultRow("b.mrc"));
    dialog.StoreThumbnail(flat, 2, dialog.BeginResultRow("c.mrc"));
    // The flat third spectrum stores nothing and leaves the picture as it was, showing row 2's
    // thumbnail with side 8.
    EXPECT_EQ(dialog.Picture.GetSide(), 8);

    // Double-clicking any column of grid row 1 recalls result 1's thumbnail with side 4.
    dialog.Grid.DoubleClickByUser(1, 3);
    EXPECT_EQ(dialog.Picture.GetSide(), 4);
    EXPECT_EQ(dialog.Picture.GetPixels(), dialog.ThumbnailOf(1));
    dialog.Grid.DoubleClickByUser(0, 1);  // header row: nothing
    dialog.Grid.DoubleClickByUser(4, 1);  // below the last row: nothing
    EXPECT_EQ(dialog.Picture.GetSide(), 4);
    // Row 3 has no thumbnail, so the picture is cleared to side 0, whereas the header row and rows
    // past the last leave it unchanged.
    dialog.Grid.DoubleClickByUser(3, 1);  // a row without thumbnail shows nothing
    EXPECT_EQ(dialog.Picture.GetSide(), 0);
}

}  // namespace
