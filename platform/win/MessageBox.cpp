#include "platform/win/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace win {

namespace {

std::mutex boxMutex;
MessageBoxShow presenter;
MessageBoxShow poster;
std::vector<std::vector<ShownMessageBox>*> recordings;  // of the recorders that exist

// Hands the box to the recorders, prints it and shows it through the given hook; headless (no hook) it is
// only printed.
void Show(const MessageBoxShow& hook, const std::string& text, const std::string& caption) {
    MessageBoxShow show;
    {
        std::lock_guard lock(boxMutex);
        for (auto* recording : recordings) recording->push_back({text, caption});
        show = hook;
    }
    // Printed also when shown: a script or a log reader sees each box, and when it came.
    std::printf("MessageBox: %s\n", text.c_str());
    std::fflush(stdout);
    if (show) show(text, caption);
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption) {
    Show(presenter, text, caption);
    return kIdOk;
}

void PostMessageBox(const std::string& text, const std::string& caption) {
    Show(poster, text, caption);
}

void SetMessageBoxPresenter(MessageBoxShow newPresenter) {
    std::lock_guard lock(boxMutex);
    presenter = std::move(newPresenter);
}

void SetMessageBoxPoster(MessageBoxShow newPoster) {
    std::lock_guard lock(boxMutex);
    poster = std::move(newPoster);
}

MessageBoxRecorder::MessageBoxRecorder() {
    std::lock_guard lock(boxMutex);
    recordings.push_back(&shown_);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    std::lock_guard lock(boxMutex);
    recordings.erase(std::find(recordings.begin(), recordings.end(), &shown_));
}

std::vector<ShownMessageBox> MessageBoxRecorder::Shown() const {
    std::lock_guard lock(boxMutex);
    return shown_;
}

}  // namespace win
