/*
 * Keeps one presenter for open and one for save, shared across threads under presenterMutex. The
 * Choose functions call whichever one is installed.
 */
#include "platform/ui/FileDialog.h"

#include <mutex>

namespace ui {

namespace {

using Presenter = FileDialogPresenter;

std::mutex presenterMutex;
Presenter openPresenter;
Presenter savePresenter;

std::optional<std::string> Ask(const Presenter& presenter, const std::string& filter) {
    Presenter show;
    {
        std::lock_guard lock(presenterMutex);
        // Copied so the presenter runs without the lock: a long dialog does not block Install, and
        // a presenter may install another presenter.
        show = presenter;
    }
    // With no presenter installed, the answer is nothing.
    return show ? show(filter) : std::nullopt;
}

void Install(Presenter& presenter, Presenter newPresenter) {
    std::lock_guard lock(presenterMutex);
    presenter = std::move(newPresenter);
}

}  // namespace

std::optional<std::string> ChooseFileToOpen(const std::string& filter) {
    return Ask(openPresenter, filter);
}

void SetFileDialogPresenter(Presenter newPresenter) {
    Install(openPresenter, std::move(newPresenter));
}

std::optional<std::string> ChooseFileToSave(const std::string& filter) {
    return Ask(savePresenter, filter);
}

void SetSaveDialogPresenter(Presenter newPresenter) {
    Install(savePresenter, std::move(newPresenter));
}

}  // namespace ui
