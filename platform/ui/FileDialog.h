#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {

// Asks for a file to open with a filter in the system's form ("MRC file(*.mrc)|*.mrc|All file(*.*)|*.*||").
// Windowed, the installed presenter shows the toolkit's dialog; headless (no presenter) the answer is
// Cancel (nothing).
std::optional<std::string> ChooseFileToOpen(const std::string& filter);

// Shows a dialog for the filter and gives the chosen file; nothing on Cancel.
using FileDialogPresenter = std::function<std::optional<std::string>(const std::string& filter)>;

void SetFileDialogPresenter(FileDialogPresenter presenter);

// Asks for a file name to save under, the same way; headless (no presenter) the answer is Cancel.
std::optional<std::string> ChooseFileToSave(const std::string& filter);

void SetSaveDialogPresenter(FileDialogPresenter presenter);

}  // namespace ui
