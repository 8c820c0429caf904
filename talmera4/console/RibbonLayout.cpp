/*
 * Describes the main frame's ribbon as nested values. Each category function returns a name, a
 * second string and a list of panels, and each panel is a name with its elements in display order.
 * LoadRibbon hands these to the ribbon: File as the main category, the other three in the order
 * they are added, then the quick-access bar. Element ids come from RibbonLayout.h, and the
 * ribbon's lookups, such as ReadEditValue's, match on them.
 */
#include "talmera4/console/RibbonLayout.h"

namespace {

using ui::RibbonElement;

// These shorthands keep the long element lists readable; each passes its arguments straight to the
// matching RibbonElement factory.
RibbonElement Button(int id, const char* label) {
    return RibbonElement::Button(id, label);
}
// The text is what the edit holds before anyone types, so ReadEditValue on an untouched Focus
// "Step" edit reads 500.
RibbonElement Edit(int id, const char* label, int width, const char* text) {
    return RibbonElement::Edit(id, label, width, text);
}
// The -X/+X and +Y/-Y buttons share their labels: the arrow tells the direction.
using Icon = ui::RibbonIcon;
RibbonElement Arrow(int id, const char* label, Icon icon) {
    return RibbonElement::Button(id, label, icon);
}
RibbonElement Separator() {
    return RibbonElement::Separator();
}

// The application button's category holds the file commands, a Style menu whose five entries carry
// ids 215 to 219, About, and the recent-documents list.
ui::RibbonCategory MainCategory() {
    return {"File",
            "F",
            {{"File",
              {Button(ID_FILE_NEW, "&New"), Button(ID_FILE_OPEN, "&Open..."), Button(ID_FILE_SAVE, "&Save"),
               Button(ID_FILE_SAVE_AS, "Save &As..."), Button(ID_APP_EXIT, "E&xit"),
               RibbonElement::Menu("Style", "S",
                                   {Button(ID_VIEW_APPLOOK_OFF_2007_BLUE, "Office 2007 Blue"),
                                    Button(ID_VIEW_APPLOOK_OFF_2007_BLACK, "Office 2007 Black"),
                                    Button(ID_VIEW_APPLOOK_OFF_2007_SILVER, "Office 2007 Silver"),
                                    Button(ID_VIEW_APPLOOK_OFF_2007_AQUA, "Office 2007 Aqua"),
                                    Button(ID_VIEW_APPLOOK_WINDOWS_7, "Windows 7")}),
               RibbonElement::Button(ID_APP_ABOUT, "About", "A"),
               RibbonElement::RecentList("Recent Documents", 300)}}}};
}

// Panels for the automation run (GO, Pause, Stop) and for each function started from the ribbon.
// The FlatField check box sits in the EMCamera panel beside Acquire and Defocus.
ui::RibbonCategory FunctionCategory() {
    return {"Function",
            "F",
            {{"Automation",
              {Button(ID_RIBFUNC_AUTORUN, "GO"), Separator(), Button(ID_RIBFUNC_AUTORUNPAUSE, "Pause"),
               Button(ID_RIBFUNC_AUTORUNSTOP, "Stop")}},
             {"TVCamera", {Button(ID_RIBFUNC_TVCAM, "Preview")}},
             {"EMCamera",
              {Button(ID_RIBFUNC_EMCAM, "Acquire"), Separator(), Button(ID_RIBFUNC_EMCAMDEFOCUS, "Defocus"),
               RibbonElement::CheckBox(ID_RIBCHECK_FUNC_FLATF, "FlatField")}},
             {"SaveImage", {Button(ID_RIBFUNC_SAVE, "Save")}},
             {"Defocus(TV)", {Button(ID_RIBFUNC_CTFFIND, "Determine")}},
             {"AutoFocus(TV)", {Button(ID_RIBFUNC_FOCUSZERO, "Zero")}},
             {"Backlash", {Button(ID_RIBFUNC_BACKLASH, "Backlash")}},
             {"Hole",
              {Button(ID_RIBFUNC_CENTERHOLE, "Center"), Button(ID_RIBFUNC_GONEXTHOLE, "Next"),
               Button(ID_RIBFUNC_SKIPHOLE, "Skip"), Button(ID_RIBFUNC_TRUNNEXTROW, "Turn"),
               Button(ID_RIBFUNC_RESETHOLEPOS, "Reset")}},
             {"Diff. Beam", {Button(ID_RIBFUNC_CENTERBEAM, "Center")}}}};
}

// The Mesh panel pairs SetRef with the X and Y edits, both starting at "0". Because they have
// labels, ReadEditValue's error line names them "Mesh/X" and "Mesh/Y".
ui::RibbonCategory CalibrationCategory() {
    return {"Calibration",
            "",
            {{"Stage",
              {Button(ID_RIBCAL_TOSCREEN, "ToScreen"), Separator(),
               Button(ID_RIBCAL_TOSCREENMX, "1)Calibrate +x"), Button(ID_RIBCAL_TOSCREENMY, "2)Calibrate +y"),
               Button(ID_RIBCAL_TOSCREENMANUAL, "StartManualCalib"),
               Button(ID_RIBCAL_TOSCREENRX, "Recover +x"), Button(ID_RIBCAL_TOSCREENRY, "Recover +y")}},
             {"Gain&Dark", {Button(ID_RIBCAL_DARKGAIN, "Acquire")}},
             {"Mesh",
              {Button(ID_RIBFUNC_SETHOLEREF, "SetRef"), Edit(ID_RIBFUNC_HOLEX, "X", 30, "0"),
               Edit(ID_RIBFUNC_HOLEY, "Y", 30, "0")}}}};
}

// Beam Shift and Move Stage are laid out alike: left arrow, separator, up arrow, an unlabelled
// step edit, down arrow, separator, right arrow. Their edits have empty labels, so an error line
// names them by the panel alone, as "Beam Shift" or "Move Stage".
ui::RibbonCategory TemPanelCategory() {
    return {
        "TEM Panel",
        "",
        {{"LowDose",
          {Button(ID_RIBFUNC_NEXTLDMODE, "Next"), Button(ID_RIBFUNC_LDSEARCH, "Search"),
           Button(ID_RIBFUNC_LDFOCUS, "Focus"), Button(ID_RIBFUNC_LDEXPOSURE, "Exposure"),
           Button(ID_RIBFUNC_BLANK, "Blank"), Button(ID_RIBFUNC_UNBLANK, "Unblank")}},
         {"Focus",
          {Button(ID_RIBFUNC_DFINCREASE, "OverFocus"), Button(ID_RIBFUNC_DFDECREASE, "UnderFocus"),
           Edit(ID_RIBFUNC_DFSTEP, "Step", 40, "500")}},
         {"Beam Shift",
          {Arrow(ID_RIBFUNC_BEAML, "X", Icon::ArrowLeft), Separator(),
           Arrow(ID_RIBFUNC_BEAMU, "Y", Icon::ArrowUp), Edit(ID_RIBFUNC_BEAMSTEP, "", 40, "10"),
           Arrow(ID_RIBFUNC_BEAMD, "Y", Icon::ArrowDown), Separator(),
           Arrow(ID_RIBFUNC_BEAMR, "X", Icon::ArrowRight)}},
         {"Intensity",
          {Button(ID_RIBFUNC_TEMINTINCREASE, "Increase"), Button(ID_RIBFUNC_TEMINTDECREASE, "Decrease")}},
         {"Move Stage",
          {Arrow(ID_RIBFUNC_STAGEL, "X", Icon::ArrowLeft), Separator(),
           Arrow(ID_RIBFUNC_STAGEU, "Y", Icon::ArrowUp), Edit(ID_RIBFUNC_STAGEMOVESTEP, "", 40, "500"),
           Arrow(ID_RIBFUNC_STAGED, "Y", Icon::ArrowDown), Separator(),
           Arrow(ID_RIBFUNC_STAGER, "X", Icon::ArrowRight)}},
         {"Stage Z Height",
          {Button(ID_RIBFUNC_STAGEZUP, "Up"), Button(ID_RIBFUNC_STAGEZDOWN, "Down"),
           Edit(ID_RIBFUNC_STAGEZSTEP, "Step", 40, "500")}},
         {"Tilt Stage",
          {Button(ID_RIBFUNC_STAGETILT, "Tilt"), Edit(ID_RIBFUNC_STAGETILTANGLE, "To", 40, "0"),
           Button(ID_RIBFUNC_STAGETILTRESET, "Reset")}},
         {"Screen", {Button(ID_RIBFUNC_SCREENLIFT, "Lift"), Button(ID_RIBFUNC_SCREENLOWER, "Lower")}},
         {"Col. Valves", {Button(ID_RIBFUNC_COLVALVE, "Open"), Button(ID_RIBFUN_COLVALVECLOSE, "Close")}}}};
}

}  // namespace

void LoadRibbon(ui::Ribbon& ribbon) {
    ribbon.SetMainCategory(MainCategory());
    ribbon.AddCategory(FunctionCategory());
    ribbon.AddCategory(CalibrationCategory());
    ribbon.AddCategory(TemPanelCategory());
    // The quick-access bar repeats New, Open and Save from the File category and adds Print, which
    // has no other element in this layout.
    ribbon.SetQuickAccess({Button(ID_FILE_NEW, "&New"), Button(ID_FILE_OPEN, "&Open..."),
                           Button(ID_FILE_SAVE, "&Save"), Button(ID_FILE_PRINT, "&Print...")});
}
