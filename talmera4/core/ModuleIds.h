/*
 * Fixes the numbering of the fifteen modules and the fixed facts of each: class name, display name
 * and settings file. Each ID equals the index of its entry in kModules, so kModules[id] finds a
 * module directly, as StartModule does for its log line. A new module needs a new ID, a kModules
 * entry in the same position and a larger kModuleCount.
 */
#pragma once

#include <cstdint>

// Module IDs: a module's index in FunctionTable and in the function combo box.
enum ModuleId : int32_t {
    ModuleGlobal = 0,
    ModuleTVCam = 1,
    ModuleEMCam = 2,
    ModuleFlatField = 3,
    ModuleShowImage = 4,
    ModuleSaveImage = 5,
    ModuleLinkStage = 6,
    ModuleDfSeries = 7,
    ModuleCTFFind = 8,
    ModuleBacklash = 9,
    ModuleTiltSeries = 10,
    ModuleFindHole = 11,
    ModuleCenterBeam = 12,
    ModuleCenterZ = 13,
    ModuleContShot = 14,
};

inline constexpr int kModuleCount = 15;
// FunctionTable has room for IDs up to 255, more than the IDs defined here; Modules holds only
// kModuleCount entries.
inline constexpr int kFunctionTableSize = 256;

struct ModuleInfo {
    ModuleId id;
    const char* className;
    const char* name;          // combo-box text and the module's name in its log lines
    const char* settingsFile;  // below the program folder: "F" and the class name without "CF"
};

inline constexpr ModuleInfo kModules[kModuleCount] = {
    {ModuleGlobal, "CFGlobal", "Global Setting", "\\setting\\FGlobal.dat"},
    {ModuleTVCam, "CFTVCam", "TV Camera", "\\setting\\FTVCam.dat"},
    {ModuleEMCam, "CFEMCam", "EM Camera", "\\setting\\FEMCam.dat"},
    {ModuleFlatField, "CFFlatField", "Flat Field", "\\setting\\FFlatField.dat"},
    {ModuleShowImage, "CFShowImage", "Display Image", "\\setting\\FShowImage.dat"},
    {ModuleSaveImage, "CFSaveImage", "Save Image", "\\setting\\FSaveImage.dat"},
    {ModuleLinkStage, "CFLinkStage", "Link Stage", "\\setting\\FLinkStage.dat"},
    {ModuleDfSeries, "CFDfSeries", "Defous Series", "\\setting\\FDfSeries.dat"},
    {ModuleCTFFind, "CFCTFFind", "Auto Focus", "\\setting\\FCTFFind.dat"},
    {ModuleBacklash, "CFBacklash", "Backlash", "\\setting\\FBacklash.dat"},
    {ModuleTiltSeries, "CFTiltSeries", "Tilt Series", "\\setting\\FTiltSeries.dat"},
    {ModuleFindHole, "CFFindHole", "Hole Search", "\\setting\\FFindHole.dat"},
    {ModuleCenterBeam, "CFCenterBeam", "Center Beam", "\\setting\\FCenterBeam.dat"},
    {ModuleCenterZ, "CFCenterZ", "Defocus and Center Height", "\\setting\\FCenterZ.dat"},
    {ModuleContShot, "CFContShot", "Continuous Shot", "\\setting\\FContShot.dat"},
};
