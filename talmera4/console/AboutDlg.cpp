/*
 * Hands the About box's fixed text and caption to the platform message box and returns its answer.
 */
#include "talmera4/console/AboutDlg.h"

#include "platform/win/MessageBox.h"

int CAboutDlg::DoModal() {
    return win::MessageBox(kText, kCaption);
}
