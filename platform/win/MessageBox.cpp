#include "platform/win/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace win {

namespace {

std::mutex boxMutex;
std::function<void(const std::string&, const std::string&)> presenter;
std::vector<ShownMessageBox> shown;

}  // namespace

int MessageBox(const std::string& text, const std::string& caption) {
    std::function<void(const std::string&, const std::string&)> show;
    {
        std::lock_guard lock(boxMutex);
        shown.push_back({text, caption});
        show = presenter;
    }
    if (show) {
        show(text, caption);
    } else {
        std::printf("MessageBox: %s\n", text.c_str());
        std::fflush(stdout);
    }
    return kIdOk;
}

void SetMessageBoxPresenter(std::function<void(const std::string&, const std::string&)> newPresenter) {
    std::lock_guard lock(boxMutex);
    presenter = std::move(newPresenter);
}

std::vector<ShownMessageBox> ShownMessageBoxes() {
    std::lock_guard lock(boxMutex);
    return shown;
}

}  // namespace win
