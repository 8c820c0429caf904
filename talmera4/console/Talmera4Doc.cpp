#include "talmera4/console/Talmera4Doc.h"

#include <filesystem>

void CTalmera4Doc::OnNewDocument() {
    title_ = "Untitled";
    path_.clear();
}

void CTalmera4Doc::OnOpenDocument(const std::string& path) {
    SetPathName(path);
}

void CTalmera4Doc::OnSaveDocument(const std::string& path) {
    SetPathName(path);
}

void CTalmera4Doc::SetPathName(const std::string& path) {
    path_ = path;
    title_ = std::filesystem::path(path).filename().string();
}
