#pragma once

#include <wx/ribbon/art.h>

namespace wxui {

// The colours a ribbon is drawn in for a look: the command id of an application style, 215 Office 2007
// blue, 216 black, 217 silver, 218 aqua, 219 Windows 7. Any other id (0: none chosen yet) draws blue.
// The art provider derives every colour from the three of its scheme; a look may set the tab row's
// ground and labels itself (left invalid, the art's own).
struct RibbonColours {
    wxColour primary, secondary, tertiary;
    wxColour tabRow, tabLabel;
};
RibbonColours RibbonLookColours(int lookId);

// An art provider that draws in the look's colours; Windows 7 is drawn flat.
wxRibbonArtProvider* MakeRibbonArt(int lookId);

}  // namespace wxui
