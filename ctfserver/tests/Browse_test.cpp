/*
 * Drives OnBrowse through a replaced file-dialog presenter. A chosen float MRC file fills the path
 * edit and header summary, a folder gives "Bad file!", and a cancel leaves the path edit as it
 * was.
 */
#include <gtest/gtest.h>

#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/OrvaneIds.h"
#include "platform/ui/FileDialog.h"
#include "testsupport/OrvaneTest.h"

namespace {

TEST(OrvaneBrowse, TheChosenFileAndItsHeaderSummaryAreShown) {
    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    COrvaneDlg dialog(dispatcher,
                      {folder.File("ctffind.dat"), folder.File("bin"), std::nullopt, std::nullopt});
    dialog.OnInitDialog();
    std::vector<float> pixels(12 * 10, 2.0f);
    // One pixel at -1.5 among 119 at 2.0 gives the mean (-1.5 + 238) / 120 = 1.97 shown in the
    // header, with -1.50 and 2.00 as its extremes.
    pixels[0] = -1.5f;
    ASSERT_TRUE(WriteMrc(folder.File("b.mrc"), 12, 10, 2, pixels, 1.0f));
    std::string answer = folder.File("b.mrc");
    std::string filterAsked;
    ui::SetFileDialogPresenter([&](const std::string& filter) -> std::optional<std::string> {
        filterAsked = filter;
        if (answer.empty()) return std::nullopt;
        return answer;
    });

    dialog.OnBrowse();
    EXPECT_EQ(filterAsked, "MRC file(*.mrc)|*.mrc|All file(*.*)|*.*||");
    EXPECT_EQ(dialog.Controls.GetText(IDC_FILEPATH), folder.File("b.mrc"));
    EXPECT_EQ(dialog.Controls.GetText(IDC_HEADER),
              "Nx  =     12    Ny  =     10  Mode=      2\r\nMean=   1.97    Min =  -1.50  Max =   2.00");

    answer = folder.File("");  // a folder is no MRC file
    dialog.OnBrowse();
    EXPECT_EQ(dialog.Controls.GetText(IDC_HEADER), "Bad file!");
    answer.clear();  // Cancel changes nothing
    dialog.Controls.SetText(IDC_FILEPATH, "kept");
    dialog.OnBrowse();
    EXPECT_EQ(dialog.Controls.GetText(IDC_FILEPATH), "kept");
    // Clears the presenter so it cannot outlive answer and filterAsked, which its lambda holds by
    // reference.
    ui::SetFileDialogPresenter(nullptr);
}

}  // namespace
