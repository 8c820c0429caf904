/*
 * Declares the command ids of the ribbon and LoadRibbon, which lays the ribbon out with them. The
 * ribbon finds an element by its id, and ReadEditValue takes the first element with that id. Every
 * value here therefore has to stay distinct, or two elements would answer to the same id.
 */
#pragma once

#include "platform/ui/Ribbon.h"

// Command ids of the main frame's ribbon.
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_BLUE = 215;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_BLACK = 216;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_SILVER = 217;
inline constexpr int ID_VIEW_APPLOOK_OFF_2007_AQUA = 218;
inline constexpr int ID_VIEW_APPLOOK_WINDOWS_7 = 219;
// The file and application commands have their own range from 57600, apart from the 32772 to 32839
// range of the ribbon's own commands.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT = 57608;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  // the recent documents' entries: 57616 and up
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;

// The ids below are not in name order and leave gaps: 32773, 32774, 32779, 32790 to 32794, 32829
// and 32838 are not listed. Check any new id against every value here.
inline constexpr int ID_RIBFUNC_AUTORUN = 32772;
inline constexpr int ID_RIBFUNC_TVCAM = 32775;
inline constexpr int ID_RIBFUNC_EMCAM = 32776;
inline constexpr int ID_RIBFUNC_SAVE = 32777;
inline constexpr int ID_RIBCAL_TOSCREEN = 32778;
inline constexpr int ID_RIBCAL_DARKGAIN = 32780;
inline constexpr int ID_RIBFUNC_LDSEARCH = 32781;
inline constexpr int ID_RIBFUNC_CTFFIND = 32782;
inline constexpr int ID_RIBFUNC_FOCUSZERO = 32783;
inline constexpr int ID_RIBFUNC_BACKLASH = 32784;
inline constexpr int ID_RIBFUNC_LDFOCUS = 32785;
inline constexpr int ID_RIBFUNC_LDEXPOSURE = 32786;
inline constexpr int ID_RIBFUNC_DFINCREASE = 32787;
inline constexpr int ID_RIBFUNC_DFDECREASE = 32788;
inline constexpr int ID_RIBFUNC_NEXTLDMODE = 32789;
// The Move Stage step edit, starting at 500.
inline constexpr int ID_RIBFUNC_STAGEMOVESTEP = 32795;
inline constexpr int ID_RIBFUNC_STAGETILTRESET = 32796;
inline constexpr int ID_RIBFUNC_STAGETILT = 32797;
// The Tilt Stage panel's "To" edit, starting at 0.
inline constexpr int ID_RIBFUNC_STAGETILTANGLE = 32798;
inline constexpr int ID_RIBFUNC_COLVALVE = 32799;
inline constexpr int ID_RIBFUNC_BLANK = 32800;
// The Focus panel's step edit, starting at 500.
inline constexpr int ID_RIBFUNC_DFSTEP = 32801;
inline constexpr int ID_RIBFUNC_STAGEL = 32802;
inline constexpr int ID_RIBFUNC_STAGEU = 32803;
inline constexpr int ID_RIBFUNC_STAGED = 32804;
inline constexpr int ID_RIBFUNC_STAGER = 32805;
inline constexpr int ID_RIBFUNC_BEAML = 32806;
inline constexpr int ID_RIBFUNC_BEAMU = 32807;
inline constexpr int ID_RIBFUNC_BEAMD = 32808;
inline constexpr int ID_RIBFUNC_BEAMR = 32809;
// The Beam Shift step edit, starting at 10.
inline constexpr int ID_RIBFUNC_BEAMSTEP = 32810;
inline constexpr int ID_RIBFUNC_UNBLANK = 32811;
inline constexpr int ID_RIBFUNC_STAGEZUP = 32812;
inline constexpr int ID_RIBFUNC_STAGEZDOWN = 32813;
// The Stage Z Height step edit, starting at 500.
inline constexpr int ID_RIBFUNC_STAGEZSTEP = 32814;
inline constexpr int ID_RIBFUN_COLVALVECLOSE = 32815;
inline constexpr int ID_RIBFUNC_CENTERHOLE = 32816;
inline constexpr int ID_RIBFUNC_SETHOLEREF = 32817;
// HOLEY is one below HOLEX, although X comes first in the Mesh panel.
inline constexpr int ID_RIBFUNC_HOLEY = 32818;
inline constexpr int ID_RIBFUNC_HOLEX = 32819;
inline constexpr int ID_RIBFUNC_GONEXTHOLE = 32820;
inline constexpr int ID_RIBFUNC_SKIPHOLE = 32821;
inline constexpr int ID_RIBFUNC_TRUNNEXTROW = 32822;
inline constexpr int ID_RIBFUNC_RESETHOLEPOS = 32823;
inline constexpr int ID_RIBCAL_TOSCREENMX = 32824;
inline constexpr int ID_RIBCAL_TOSCREENMY = 32825;
// RY, MANUAL and RX are numbered in that order, not in the order the Stage panel shows them.
inline constexpr int ID_RIBCAL_TOSCREENRY = 32826;
inline constexpr int ID_RIBCAL_TOSCREENMANUAL = 32827;
inline constexpr int ID_RIBCAL_TOSCREENRX = 32828;
inline constexpr int ID_RIBFUNC_CENTERBEAM = 32830;
inline constexpr int ID_RIBFUNC_AUTORUNPAUSE = 32831;
inline constexpr int ID_RIBFUNC_AUTORUNSTOP = 32832;
inline constexpr int ID_RIBFUNC_TEMINTINCREASE = 32833;
inline constexpr int ID_RIBFUNC_TEMINTDECREASE = 32834;
inline constexpr int ID_RIBFUNC_SCREENLOWER = 32835;
inline constexpr int ID_RIBFUNC_SCREENLIFT = 32836;
inline constexpr int ID_RIBFUNC_EMCAMDEFOCUS = 32837;
// The EMCamera panel's FlatField check box, the only check box in the layout.
inline constexpr int ID_RIBCHECK_FUNC_FLATF = 32839;

// Lays out the main frame's ribbon: the application button's "File" category with the Style menu,
// About and the recent documents, the categories "Function", "Calibration" and "TEM Panel", and
// the quick-access commands. It binds no command.
void LoadRibbon(ui::Ribbon& ribbon);
