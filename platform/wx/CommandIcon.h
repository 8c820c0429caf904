#pragma once

#include <wx/bitmap.h>

#include "platform/ui/Ribbon.h"

namespace wxui {

// A square picture of side size for a command that has none of its own: the first letter or digit of its
// label, or the arrow asked for, on a tile whose colour follows from the label, so that neighbouring
// commands look different.
wxBitmap CommandIcon(const wxString& label, int size, ui::RibbonIcon icon = ui::RibbonIcon::Initial);

}  // namespace wxui
