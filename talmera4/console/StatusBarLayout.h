#pragma once

#include "platform/ui/StatusBar.h"

inline constexpr int ID_STATUSBAR_PANE1 = 120;
inline constexpr int ID_STATUSBAR_PANE2 = 121;

// The main frame's status bar: "Pane 1" as an element and "Pane 2" as an extended element.
void LoadStatusBar(ui::StatusBar& statusBar);
