#include "talmera4/console/Talmera4App.h"

#include <algorithm>

#include "platform/win/MessageBox.h"

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kRecentFileList = "Recent File List";

std::string RecentKey(size_t index) {
    return "File" + std::to_string(index + 1);
}

}  // namespace

CTalmera4App::CTalmera4App(std::filesystem::path profilePath) : Profile(std::move(profilePath)) {
    const int look = Profile.GetInt(kSettings, "ApplicationLook", kDefaultLook);
    AppLook = look >= 205 && look <= 219 ? look : kDefaultLook;
}

bool CTalmera4App::InitInstance() {
    if (!StartSockets()) {
        win::MessageBox(kSocketsFailed);
        return false;
    }
    if (!StartOle()) {
        win::MessageBox(kOleFailed);
        return false;
    }
    return true;
}

void CTalmera4App::SetAppLook(int id) {
    AppLook = id;
    Profile.WriteInt(kSettings, "ApplicationLook", id);
}

std::vector<std::string> CTalmera4App::RecentFiles() const {
    std::vector<std::string> files;
    for (size_t i = 0; i < kRecentFiles; ++i) {
        auto file = Profile.GetString(kRecentFileList, RecentKey(i));
        if (file && !file->empty()) files.push_back(*file);
    }
    return files;
}

void CTalmera4App::AddToRecentFileList(const std::string& path) {
    std::vector<std::string> files = RecentFiles();
    std::erase(files, path);
    files.insert(files.begin(), path);
    if (files.size() > kRecentFiles) files.resize(kRecentFiles);
    for (size_t i = 0; i < kRecentFiles; ++i) {
        Profile.WriteString(kRecentFileList, RecentKey(i), i < files.size() ? files[i] : "");
    }
}
