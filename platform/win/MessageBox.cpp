#include "platform/win/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace win {

namespace {

std::mutex boxMutex;
MessageBoxShow presenter;
MessageBoxShow poster;
std::vector<ShownMessageBox> shown;

// Records the box and shows it through the given hook, or prints it when the program is headless.
void Show(const MessageBoxShow& hook, const std::string& text, const std::string& caption) {
    MessageBoxShow show;
    {
        std::lock_guard lock(boxMutex);
        shown.push_back({text, caption});
        show = hook;
    }
    if (show) {
        show(text, caption);
    } else {
        std::printf("MessageBox: %s\n", text.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption) {
    Show(presenter, text, caption);
    return kIdOk;
}

void PostMessageBox(const std::string& text, const std::string& caption) { Show(poster, text, caption); }

void SetMessageBoxPresenter(MessageBoxShow newPresenter) {
    std::lock_guard lock(boxMutex);
    presenter = std::move(newPresenter);
}

void SetMessageBoxPoster(MessageBoxShow newPoster) {
    std::lock_guard lock(boxMutex);
    poster = std::move(newPoster);
}

std::vector<ShownMessageBox> ShownMessageBoxes() {
    std::lock_guard lock(boxMutex);
    return shown;
}

}  // namespace win
