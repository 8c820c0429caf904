#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Profile.h"
#include "talmera4/console/Talmera4Doc.h"

// The application object: its profile ("Talmera4.ini" in the program folder) with the visual style and the
// recent-file list, the document, and the start-up steps before any window exists.
class CTalmera4App {
public:
    static constexpr int kDefaultLook = 215;  // ID_VIEW_APPLOOK_OFF_2007_BLUE
    static constexpr size_t kRecentFiles = 4;
    static constexpr const char* kSocketsFailed = "Windows sockets initialization failed.";
    static constexpr const char* kOleFailed =
        "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

    // Reads the profile at path; AppLook from "ApplicationLook", 215 when missing or not a style.
    explicit CTalmera4App(std::filesystem::path profilePath);

    // The start-up steps that can refuse: sockets, then OLE. A refusal shows its message box and the program
    // ends (false). On this platform both always succeed; tests replace them.
    bool InitInstance();
    std::function<bool()> StartSockets = [] { return true; };
    std::function<bool()> StartOle = [] { return true; };

    // The recent files, the latest first, at most kRecentFiles, as kept in the profile.
    std::vector<std::string> RecentFiles() const;
    // Puts path at the top of the list (once) and writes the profile.
    void AddToRecentFileList(const std::string& path);

    // Takes the visual style and writes it to the profile.
    void SetAppLook(int id);

    // The command id of the visual style (205-219).
    int AppLook = kDefaultLook;
    ui::Profile Profile;
    CTalmera4Doc Document;
};
