/*
 * Builds the window description for the dialog: fixed places for the grid, the header group, the
 * file row, the thumbnail and the server controls, then the thirteen setting edits, each with a
 * label before it. The spec points at the dialog's Controls, Grid, Picture and WindowMenu, so it
 * is usable only while that dialog lives.
 */
#include "ctfserver/OrvaneLayout.h"

#include <iterator>

#include "ctfserver/OrvaneIds.h"

wxui::DialogSpec OrvaneLayout(COrvaneDlg& dialog) {
    using Kind = wxui::DialogSpec::Kind;
    wxui::DialogSpec spec;
    spec.title = "Orvane 1.1 (based on CTFFIND 3.3 for Linux)";
    spec.width = 498;
    spec.height = 366;
    spec.controls = &dialog.Controls;
    spec.grid = &dialog.Grid;
    spec.thumbnail = &dialog.Picture;
    spec.windowMenu = &dialog.WindowMenu;
    spec.items = {{Kind::Grid, IDC_GRID, "", 7, 7, 352, 180},
                  {Kind::Group, 0, "MRC header", 7, 189, 351, 37},
                  {Kind::Control, IDC_HEADER, "", 84, 199, 195, 22},
                  {Kind::Control, IDC_GO, "", 13, 230, 35, 28},
                  {Kind::Label, 0, "File:", 54, 240, 18, 10},
                  {Kind::Control, IDC_FILEPATH, "", 74, 238, 246, 12},
                  {Kind::Control, IDC_BROWSE, "", 323, 237, 34, 12},
                  {Kind::Group, 0, "Setting", 7, 263, 307, 96},
                  {Kind::Thumbnail, IDC_PICTURE, "", 363, 73, 128, 158},
                  {Kind::Group, 0, "Talmera3", 331, 290, 129, 32},
                  {Kind::Control, IDC_STARTSERVER, "", 336, 302, 52, 14},
                  {Kind::Label, 0, "Port: ", 392, 304, 20, 10},
                  {Kind::Control, IDC_PORT, "", 413, 302, 42, 12},
                  {Kind::Control, IDC_STATUS, "", 331, 330, 160, 24}};
    const struct {
        const char* label;
        int id;
    } settings[] = {{"HT (kv)", IDC_HT},
                    {"Cs (mm)", IDC_CS},
                    {"Binning", IDC_BINNING},
                    {"Mag", IDC_MAG},
                    {"PSize (um)", IDC_PSIZE},
                    {"Tile Size", IDC_TILESIZE},
                    {"Res Min (A)", IDC_RESMIN},
                    {"Res Max (A)", IDC_RESMAX},
                    {"Wgh", IDC_WGH},
                    {"Df Min (A)", IDC_DFMIN},
                    {"Df Max (A)", IDC_DFMAX},
                    {"Df Step (A)", IDC_DFSTEP},
                    {"Trim(%)", IDC_TRIM}};
    for (int i = 0; i < static_cast<int>(std::size(settings)); ++i) {
        // Three settings per row, 100 units apart, with rows 16 units apart: the fifth (i = 4) has
        // its label at 112, 292 and its edit at 164, 290, and the thirteenth sits alone in the
        // fifth row at y 338.
        const int x = 12 + (i % 3) * 100, y = 274 + (i / 3) * 16;
        spec.items.push_back({Kind::Label, 0, settings[i].label, x, y + 2, 50, 10});
        spec.items.push_back({Kind::Control, settings[i].id, "", x + 52, y, 44, 12});
    }
    return spec;
}
