#pragma once

#include <wx/ribbon/art.h>

namespace wxui {

// The colours a ribbon is drawn in for a look: the command id of an application style, 215 Office 2007
// blue, 216 black, 217 silver, 218 aqua, 219 Windows 7. Any other id (0: none chosen yet) draws blue.
struct RibbonColours {
    wxColour primary, secondary, tertiary;
};
RibbonColours RibbonLookColours(int lookId);

// An art provider that draws in the look's colours.
wxRibbonArtProvider* MakeRibbonArt(int lookId);

}  // namespace wxui
