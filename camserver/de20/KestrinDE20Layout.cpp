/*
 * Builds the spec of a fixed dialog, 380 x 422 dialog units with no minimise box, over the
 * dialog's own controls, combo boxes, log list and window menu. The suffix and film number edits
 * start disabled. The EM and TV columns share one nine-row template placed at two x offsets, so
 * changing a row moves both.
 */
#include "camserver/de20/KestrinDE20Layout.h"

#include "camserver/de20/KestrinDE20Ids.h"

wxui::DialogSpec KestrinDE20Layout(CKestrinDE20Dlg& dialog) {
    using Kind = wxui::DialogSpec::Kind;
    // Group captions come from the texts the dialog registered in Controls; an unregistered id
    // gives an empty caption.
    const auto group = [&dialog](int id) { return dialog.Controls.GetText(id).value_or(""); };
    wxui::DialogSpec spec;
    spec.title = CKestrinDE20Dlg::kTitle;
    spec.windowMenu = &dialog.WindowMenu;
    spec.width = 380;
    spec.height = 422;
    spec.controls = &dialog.Controls;
    spec.combos = dialog.Combos();
    spec.report = &dialog.Log.List();
    spec.minimiseBox = false;
    spec.disabled = {IDC_DE_SUFFIX, IDC_DE_FILMNUMBER};
    spec.items = {
        {Kind::ReportList, IDC_DE_LOGLIST, "", 7, 7, 366, 241},
        {Kind::Group, IDC_DE_GROUP_IMAGING, group(IDC_DE_GROUP_IMAGING), 7, 255, 182, 159},
        {Kind::Group, IDC_DE_GROUP_LIVE, group(IDC_DE_GROUP_LIVE), 193, 255, 180, 88},
        {Kind::Control, IDC_DE_SAVEMOVIE, "", 14, 340, 60, 10},
        {Kind::Control, IDC_DE_LABEL_FRAMESPERSECOND, "", 14, 358, 56, 10},
        {Kind::Control, IDC_DE_FRAMESPERSECOND, "", 72, 356, 30, 12},
        {Kind::Control, IDC_DE_LABEL_SUFFIX, "", 14, 376, 56, 10},
        {Kind::Control, IDC_DE_SUFFIX, "", 72, 374, 60, 12},
        {Kind::Control, IDC_DE_LABEL_FILMNUMBER, "", 14, 394, 56, 10},
        {Kind::Control, IDC_DE_FILMNUMBER, "", 72, 392, 40, 12},
        {Kind::Control, IDC_DE_FILMSPIN, "", 113, 390, 12, 16},
        {Kind::Group, IDC_DE_GROUP_STATUS, group(IDC_DE_GROUP_STATUS), 286, 346, 87, 67},
        {Kind::Control, IDC_DE_CAMERAINSERTED, "", 293, 358, 74, 10},
        {Kind::Control, IDC_DE_CAMERACOOLED, "", 293, 374, 74, 10},
        {Kind::Control, IDC_DE_TEMPERATURE, "", 293, 390, 60, 14},
    };
    // The imaging group and the live-view group have the same camera, correction and reference rows.
    const struct {
        // x is the column's left edge; ids lists the column's controls in template order.
        int x;
        int ids[9];
    } sides[] = {{14,
                  {IDC_DE_LABEL_EMCAMERA, IDC_DE_EMCAMERA, IDC_DE_LABEL_EMCORRECTION, IDC_DE_EMCORRECTION,
                   IDC_DE_EMDARK, IDC_DE_EMGAIN, IDC_DE_EMREFEXPOSURE, IDC_DE_LABEL_EMSEC, IDC_DE_EMEXPORT}},
                 {200,
                  {IDC_DE_LABEL_TVCAMERA, IDC_DE_TVCAMERA, IDC_DE_LABEL_TVCORRECTION, IDC_DE_TVCORRECTION,
                   IDC_DE_TVDARK, IDC_DE_TVGAIN, IDC_DE_TVREFEXPOSURE, IDC_DE_LABEL_TVSEC, IDC_DE_TVEXPORT}}};
    // Each place's x is relative to the column, while y, width and height are absolute.
    const struct {
        Kind kind;
        int x, y, width, height;
    } places[9] = {{Kind::Control, 0, 269, 50, 10},   {Kind::Combo, 56, 267, 110, 12},
                   {Kind::Control, 0, 287, 50, 10},   {Kind::Combo, 56, 285, 110, 12},
                   {Kind::Control, 0, 303, 62, 14},   {Kind::Control, 66, 303, 62, 14},
                   {Kind::Control, 132, 304, 22, 12}, {Kind::Control, 156, 306, 14, 10},
                   {Kind::Control, 0, 322, 100, 10}};
    for (const auto& side : sides) {
        for (int i = 0; i < 9; ++i) {
            const auto& p = places[i];
            // e.g. the TV column at x 200 with place 1 at x 56 puts the TV camera combo at x 256,
            // y 267, 110 x 12; the EM combo lands at x 70.
            spec.items.push_back({p.kind, side.ids[i], "", side.x + p.x, p.y, p.width, p.height});
        }
    }
    return spec;
}
