/*
 * Maps a look id to ribbon colours and builds an art provider from them; ids 216 to 219 have their
 * own colours, and any other id gets the default case's.
 */
#include "platform/wx/RibbonLook.h"

namespace wxui {

namespace {

constexpr int kWindows7 = 219;

}  // namespace

RibbonColours RibbonLookColours(int lookId) {
    const wxColour highlight(255, 223, 114), text(0, 0, 0);
    switch (lookId) {
        case 216:  // Office 2007 black: grey panels under a black tab row
            return {wxColour(150, 150, 150), highlight, text, wxColour(30, 30, 30), wxColour(255, 255, 255)};
        case 217:  // Office 2007 silver
            return {wxColour(206, 208, 211), highlight, text, {}, {}};
        case 218:  // Office 2007 aqua
            return {wxColour(180, 218, 226), highlight, text, {}, {}};
        case kWindows7:  // nearly white, pale blue
            return {wxColour(228, 236, 247), wxColour(250, 230, 160), text, {}, {}};
        default:  // 215, Office 2007 blue
            return {wxColour(194, 216, 241), highlight, text, {}, {}};
    }
}

wxRibbonArtProvider* MakeRibbonArt(int lookId) {
    wxRibbonMSWArtProvider* art =
        lookId == kWindows7 ? new wxRibbonAUIArtProvider : new wxRibbonMSWArtProvider;
    const RibbonColours colours = RibbonLookColours(lookId);
    art->SetColourScheme(colours.primary, colours.secondary, colours.tertiary);
    // Only look 216 sets these; the others' invalid colours leave the provider's derived ones.
    // Setting background and gradient alike makes the tab row one flat colour.
    if (colours.tabRow.IsOk()) {
        art->SetColour(wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR, colours.tabRow);
        art->SetColour(wxRIBBON_ART_TAB_CTRL_BACKGROUND_GRADIENT_COLOUR, colours.tabRow);
    }
    if (colours.tabLabel.IsOk()) art->SetColour(wxRIBBON_ART_TAB_LABEL_COLOUR, colours.tabLabel);
    return art;
}

}  // namespace wxui
