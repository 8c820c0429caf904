// What the EM and TV camera modules' settings share: the first nine fields of their records (exposure,
// hardware size, read area unbinned with right and bottom inclusive, binning) and the "Hardware", "Region"
// and "Bin" property groups.
#pragma once

#include <string>

#include "talmera4/core/SettingsTable.h"

template <class Camera>
void AddCameraFields(SettingsTable& table, Camera& camera, double exposureMs, double bin) {
    table.Field("ExposureMs", 0, camera.ExposureMs, exposureMs)
        .Field("HardwareWidth", 4, camera.HardwareWidth, 1024)
        .Field("HardwareHeight", 8, camera.HardwareHeight, 1024)
        .Field("RegionLeft", 12, camera.RegionLeft, 0)
        .Field("RegionTop", 16, camera.RegionTop, 0)
        .Field("RegionRight", 20, camera.RegionRight, 1023)
        .Field("RegionBottom", 24, camera.RegionBottom, 1023)
        .Field("BinX", 28, camera.BinX, bin)
        .Field("BinY", 32, camera.BinY, bin);
}

// The hardware size and the flip flag of the camera the descriptions name ("Camera", "TV Camera").
template <class Camera>
void AddHardwareGroup(PropertyTable& table, Camera& camera, const std::string& cameraName) {
    table.Group("Hardware")
        .Int("Width", camera.HardwareWidth, cameraName + " hardware's width")
        .Int("Height", camera.HardwareHeight, cameraName + " hardware's height")
        .Bool("FlipImage", camera.FlipImage, "Whether flip image up");
}

template <class Camera>
void AddReadAreaGroups(PropertyTable& table, Camera& camera) {
    table.ValueList("Region")
        .Int("Left", camera.RegionLeft, "Left coordinate of the acquisition region")
        .Int("Top", camera.RegionTop, "Top coordinate of the acquisition region")
        .Int("Right", camera.RegionRight, "Right coordinate of the acquisition region")
        .Int("Bottom", camera.RegionBottom, "Bottom coordinate of the acquisition region");
    table.ValueList("Bin")
        .Int("Bin X", camera.BinX, "Binning number along X axis (left-right)")
        .Int("Bin Y", camera.BinY, "Binning number along Y axis (top-bottom)");
}
