/*
 * Adds the status bar's two panes, the second as an extended element.
 */
#include "talmera4/console/StatusBarLayout.h"

void LoadStatusBar(ui::StatusBar& statusBar) {
    statusBar.AddElement(ID_STATUSBAR_PANE1, "Pane 1");
    statusBar.AddExtendedElement(ID_STATUSBAR_PANE2, "Pane 2");
}
