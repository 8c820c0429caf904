#include "platform/ui/FileDialog.h"

#include <mutex>

namespace ui {

namespace {

std::mutex presenterMutex;
std::function<std::optional<std::string>(const std::string&)> presenter;

}  // namespace

std::optional<std::string> ChooseFileToOpen(const std::string& filter) {
    std::function<std::optional<std::string>(const std::string&)> show;
    {
        std::lock_guard lock(presenterMutex);
        show = presenter;
    }
    return show ? show(filter) : std::nullopt;
}

void SetFileDialogPresenter(std::function<std::optional<std::string>(const std::string&)> newPresenter) {
    std::lock_guard lock(presenterMutex);
    presenter = std::move(newPresenter);
}

}  // namespace ui
