#pragma once

#include <string>

// The program's document: it holds no data, so New, Open, Save and Save As change only its name, and with it
// the window's title, and the recent-file list; nothing is read or written.
class CTalmera4Doc {
public:
    // "Untitled" until opened or saved under a name.
    std::string GetTitle() const { return title_; }
    const std::string& GetPathName() const { return path_; }
    // The window's title: "<document> - Talmera4".
    std::string FrameTitle() const { return title_ + " - Talmera4"; }

    void OnNewDocument();
    // Takes the file's name as the document's; the file is not read.
    void OnOpenDocument(const std::string& path);
    // Takes the name; nothing is written, since the document holds nothing.
    void OnSaveDocument(const std::string& path);

private:
    void SetPathName(const std::string& path);
    std::string title_ = "Untitled";
    std::string path_;
};
