#pragma once

#include "ctfserver/OrvaneDlg.h"
#include "platform/wx/DialogWindow.h"

// Where Orvane's dialog places its controls, in dialog units.
wxui::DialogSpec OrvaneLayout(COrvaneDlg& dialog);
