/*
 * Builds the dialog's window description: its title, its size in dialog units, the dialog members
 * it binds to, and the items placed from the log list at the top down to the TV group. Most items
 * are listed by hand; the TV group's label and edit pairs are added by a loop, two rows of four
 * beside the two acquire buttons.
 */
#include "camserver/k2/KestrinLayout.h"

#include "camserver/k2/KestrinIds.h"

wxui::DialogSpec KestrinLayout(CKestrinDlg& dialog) {
    using Kind = wxui::DialogSpec::Kind;
    wxui::DialogSpec spec;
    spec.title = CKestrinDlg::kTitle;
    spec.width = 355;
    spec.height = 343;
    // The spec keeps addresses of the dialog's members, so it is usable only while that dialog
    // lives.
    spec.controls = &dialog.Controls;
    spec.combo = &dialog.Combo;
    spec.report = &dialog.Log.List();
    spec.resizable = true;
    spec.trayTip = "Kestrin";
    spec.windowMenu = &dialog.WindowMenu;
    spec.items = {
        {Kind::ReportList, IDC_LOGLIST, "", 7, 7, 341, 235},
        {Kind::Group, IDC_GROUP_IMAGING, "Imaging Mode", 7, 244, 341, 43},
        {Kind::Control, IDC_LINEAR, "", 12, 254, 40, 10},
        {Kind::Control, IDC_COUNTING, "", 55, 254, 45, 10},
        {Kind::Control, IDC_CENTROID, "", 103, 254, 42, 10},
        {Kind::Control, IDC_DOSEFRAGCOUNTING, "", 148, 254, 72, 10},
        {Kind::Control, IDC_DOSEFRAGCENTROID, "", 222, 254, 72, 10},
        {Kind::Control, IDC_EIGHTBIT, "", 296, 254, 35, 10},
        {Kind::Control, IDC_LABEL_FRAMEEXPOSURE, "", 12, 265, 70, 10},
        {Kind::Control, IDC_FRAMEEXPOSURE, "", 84, 264, 30, 10},
        {Kind::Control, IDC_LABEL_STACKPREFIX, "", 118, 265, 40, 10},
        {Kind::Control, IDC_STACKPREFIX, "", 160, 264, 110, 10},
        {Kind::Control, IDC_LABEL_FILMNUMBER, "", 274, 265, 30, 10},
        {Kind::Control, IDC_FILMNUMBER, "", 304, 264, 22, 10},
        {Kind::Control, IDC_FILMSPIN, "", 327, 263, 20, 12},
        {Kind::Control, IDC_SENDSTACKNOTICE, "", 12, 276, 90, 10},
        {Kind::Control, IDC_CTFFINDADDRESS, "", 104, 275, 70, 10},
        {Kind::Control, IDC_LABEL_CTFFINDPORT, "", 178, 276, 18, 10},
        {Kind::Control, IDC_CTFFINDPORT, "", 198, 275, 30, 10},
        {Kind::Control, IDC_ASYNC, "", 236, 275, 35, 10},
        {Kind::Group, IDC_GROUP_TV, "TV Setting", 7, 289, 341, 50},
        {Kind::Control, IDC_LABEL_TVPROCESSING, "", 12, 298, 90, 10},
        {Kind::Combo, IDC_TVPROCESSING, "", 104, 296, 100, 12},
        {Kind::Control, IDC_ACQUIREDARK, "", 12, 310, 60, 12},
        {Kind::Control, IDC_ACQUIREGAIN, "", 12, 323, 60, 12},
    };
    // Two rows of label and edit pairs beside the buttons.
    const int rows[2][4][2] = {{{IDC_LABEL_TVEXPOSURE, IDC_TVEXPOSURE},
                                {IDC_LABEL_TVLEFT, IDC_TVLEFT},
                                {IDC_LABEL_TVTOP, IDC_TVTOP},
                                {IDC_LABEL_NDARK, IDC_NDARK}},
                               {{IDC_LABEL_TVBINNING, IDC_TVBINNING},
                                {IDC_LABEL_TVRIGHT, IDC_TVRIGHT},
                                {IDC_LABEL_TVBOTTOM, IDC_TVBOTTOM},
                                {IDC_LABEL_NBRIGHT, IDC_NBRIGHT}}};
    // Each edit starts one unit right of its label and is 25 wide, e.g. pair 0: label 78..123,
    // edit 124..149, leaving room before the next label at 153; the last edit ends at 307, inside
    // the group's right edge at 348.
    const int labelX[4] = {78, 153, 201, 255}, labelWidth[4] = {45, 18, 24, 26};
    for (int row = 0; row < 2; ++row) {
        // Row 0 is at y 311 and row 1 at y 323, in line with the dark button at 310 and the gain
        // button at 323.
        const int y = 311 + row * 12;
        for (int pair = 0; pair < 4; ++pair) {
            // The label sits one unit lower than its edit, and each pair appends label before
            // edit.
            spec.items.push_back(
                {Kind::Control, rows[row][pair][0], "", labelX[pair], y + 1, labelWidth[pair], 10});
            spec.items.push_back(
                {Kind::Control, rows[row][pair][1], "", labelX[pair] + labelWidth[pair] + 1, y, 25, 10});
        }
    }
    return spec;
}
