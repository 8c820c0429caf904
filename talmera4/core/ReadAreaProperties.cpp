/*
 * Builds the pane's "Region" and "Bin" value-list groups from six integers held by reference, then
 * writes the grid's values back through the same references. ApplyReadAreaGroups finds the groups
 * by position only. "Bin" must sit directly after "Region", and the items must keep the order
 * Left, Top, Right, Bottom, then Bin X, Bin Y, as AddReadAreaGroups adds them.
 */
#include "talmera4/core/ReadAreaProperties.h"

void AddReadAreaGroups(ui::PropertyGrid& grid, const ReadAreaRefs& area) {
    grid.AddGroup(
        ui::PropertyGroup::ValueList("Region")
            .Add(ui::Property::Int("Left", area.Left, "Left coordinate of the acquisition region"))
            .Add(ui::Property::Int("Top", area.Top, "Top coordinate of the acquisition region"))
            .Add(ui::Property::Int("Right", area.Right, "Right coordinate of the acquisition region"))
            .Add(ui::Property::Int("Bottom", area.Bottom, "Bottom coordinate of the acquisition region")));
    grid.AddGroup(
        ui::PropertyGroup::ValueList("Bin")
            .Add(ui::Property::Int("Bin X", area.BinX, "Binning number along X axis (left-right)"))
            .Add(ui::Property::Int("Bin Y", area.BinY, "Binning number along Y axis (top-bottom)")));
}

void ApplyReadAreaGroups(const ui::PropertyGrid& grid, int regionGroup, const ReadAreaRefs& area) {
    // area is const, but its members are references, so these assignments write straight into the
    // module's fields.
    area.Left = grid.GetInt(regionGroup, 0);
    area.Top = grid.GetInt(regionGroup, 1);
    area.Right = grid.GetInt(regionGroup, 2);
    area.Bottom = grid.GetInt(regionGroup, 3);
    area.BinX = grid.GetInt(regionGroup + 1, 0);
    area.BinY = grid.GetInt(regionGroup + 1, 1);
}
