#pragma once

#include <functional>
#include <string>
#include <vector>

namespace win {

inline constexpr int kIdOk = 1;

struct ShownMessageBox {
    std::string text;
    std::string caption;
};

// Shows a message box with an OK button and returns kIdOk when it is closed, from any thread; its text is
// printed on standard output as "MessageBox: TEXT". Windowed, the installed presenter shows it modally on the
// user-interface thread and the caller waits until it is closed. Headless (no presenter), it is answered at
// once.
int MessageBox(const std::string& text, const std::string& caption = "");

// Shows a message box without waiting for it to be closed: for worker threads that must never block
// on the user interface. Windowed, the installed poster queues the box; headless it is printed.
void PostMessageBox(const std::string& text, const std::string& caption = "");

using MessageBoxShow = std::function<void(const std::string& text, const std::string& caption)>;

// Installed by a windowed program; it must block until the box is closed. Empty: headless.
void SetMessageBoxPresenter(MessageBoxShow presenter);
// Installed by a windowed program; it queues the box and returns at once. Empty: headless.
void SetMessageBoxPoster(MessageBoxShow poster);

// Keeps the boxes shown, from any thread, while it exists: tests ask for one. Without a recorder no box
// is kept.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The boxes shown since it was made, oldest first.
    std::vector<ShownMessageBox> Shown() const;

private:
    std::vector<ShownMessageBox> shown_;  // filled under the lock of the boxes
};

}  // namespace win
