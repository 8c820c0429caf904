#pragma once

#include <string>

// The About box: the program's name and version in a box with an OK button.
class CAboutDlg {
public:
    static constexpr const char* kCaption = "About Talmera4";
    static constexpr const char* kText = "Talmera4, Version 1.0";
    // Shows the box and returns when it is closed (headless: printed and answered at once).
    int DoModal();
};
