#include "platform/wx/RibbonLook.h"

namespace wxui {

RibbonColours RibbonLookColours(int lookId) {
    switch (lookId) {
        case 216:  // Office 2007 black: dark frame, grey panels
            return {wxColour(84, 88, 94), wxColour(255, 213, 100), wxColour(255, 255, 255)};
        case 217:  // Office 2007 silver
            return {wxColour(208, 212, 221), wxColour(255, 223, 114), wxColour(0, 0, 0)};
        case 218:  // Office 2007 aqua
            return {wxColour(180, 218, 226), wxColour(255, 223, 114), wxColour(0, 0, 0)};
        case 219:  // Windows 7: nearly white, pale blue
            return {wxColour(222, 232, 245), wxColour(250, 230, 160), wxColour(0, 0, 0)};
        default:  // 215, Office 2007 blue
            return {wxColour(194, 216, 241), wxColour(255, 223, 114), wxColour(0, 0, 0)};
    }
}

wxRibbonArtProvider* MakeRibbonArt(int lookId) {
    auto* art = new wxRibbonMSWArtProvider;
    const RibbonColours colours = RibbonLookColours(lookId);
    art->SetColourScheme(colours.primary, colours.secondary, colours.tertiary);
    return art;
}

}  // namespace wxui
