#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/CommandLine.h"
#include "platform/shell/StopSignals.h"
#include "platform/ui/Dispatcher.h"
#include "platform/ui/UiActions.h"
#include "platform/win/Event.h"

namespace shell {

// The --ui actions a dialog offers, and those of a window that also has pictures to click and states to wait
// for; the usage lists the program's own.
inline constexpr const char* kDialogActions = "press TARGET | set TARGET VALUE | select TARGET ENTRY | close";
inline constexpr const char* kWindowActions =
    "press TARGET | set TARGET VALUE | select TARGET ENTRY | click TARGET X Y [right] | wait STATE | close";

// What a program with windows tells the shell about itself.
struct ProgramInfo {
    std::string name;          // as in its usage, e.g. "Orvane"
    std::string about;         // the usage's lines under the first
    const char* homeVariable;  // the environment variable that names its folder, e.g. "ORVANE_HOME"
    std::string portHelp;      // the help of --port; empty when the program serves no port
    const char* actions = kDialogActions;  // what --ui can do
};

// The options every program with windows has.
struct ProgramOptions {
    bool headless = false;
    std::optional<std::string> home;
    std::optional<uint16_t> port;  // only where the program serves
    std::vector<ui::UiAction> actions;
};

// What the shell runs of a program, on its user-interface thread.
struct ProgramHooks {
    // Optional: builds what the window shows, on the user-interface thread before the window is made.
    std::function<void()> create;
    // Once the user-interface thread runs (windowed: once the window shows); the command line's actions
    // follow on actions.
    std::function<void()> start;
    ui::UiActionTarget* actions = nullptr;
    // The close box, --ui close, SIGINT, SIGTERM or a failure headless: the program's own close, which ends
    // with a call to ProgramShell::Closed (at once or later, from any thread).
    std::function<void()> close;
    // Optional: called on the signal thread when a signal has asked for the close.
    std::function<void()> signalled;
};

// A way to show a program's windows; the wx views give one.
class WindowRunner {
public:
    virtual ~WindowRunner() = default;
    // Runs the toolkit's loop on the calling thread, which becomes the dispatcher's user-interface thread,
    // until End; hooks.create runs before the window is made, hooks.start once it shows, and the close box
    // runs hooks.close. The result is the exit code.
    virtual int Run(const std::string& program, ui::Dispatcher& dispatcher, const ProgramHooks& hooks) = 0;
    // Ends Run; from any thread.
    virtual void End() = 0;
    // Runs the program's close on the user-interface thread for a signal, as the close box would; from any
    // thread. A toolkit whose modal dialogs would outlive the window closes them first.
    virtual void Close(ui::Dispatcher& dispatcher, std::function<void()> close) {
        dispatcher.Post(std::move(close));
    }
};

// True when a display is there to open windows on.
bool DisplayAvailable();

// Prints one line of a headless program to standard output at once, whole, from any thread.
void PrintLine(const std::string& line);
// "Channel: text".
void PrintLine(const std::string& channel, const std::string& text);

// The shell of a program with windows: its options (--help, --home, --headless, --ui, --ui-script and
// --port where it serves), windowed or headless running, and SIGINT and SIGTERM closing it as its close box
// does; the command line's actions not yet done are then left undone. Headless, a failed action or a failure
// the program reports ends it with exit status 1 after its close; windowed, the window stays for the person.
// Made first in main (it blocks the signals for every thread started later).
class ProgramShell {
public:
    explicit ProgramShell(ProgramInfo info);

    // The table to add the program's own options to, before Parse.
    CommandLine& Options() { return commandLine_; }
    // Reads the command line and chooses the program folder. Nothing when the program goes on; otherwise
    // its exit code (see CommandLine::Parse).
    std::optional<int> Parse(int argc, char** argv);
    const ProgramOptions& Given() const { return given_; }

    // True when the program is to show windows: built with them, not asked to run headless, and a display
    // is there.
    bool ShowsWindows(bool builtWithWindows) const;
    // Runs the program until it is closed and returns its exit code: windowed through windows when given,
    // otherwise headless, with the user-interface thread a thread of its own.
    int Run(ui::Dispatcher& dispatcher, const ProgramHooks& hooks, WindowRunner* windows);
    // The program's close is done: Run returns. From any thread.
    void Closed();
    // The program cannot do its work (its port is taken), as it has said: headless it closes and Run returns
    // 1; windowed it goes on. From any thread during Run.
    void Fail();

private:
    int RunHeadless(ui::Dispatcher& dispatcher, const ProgramHooks& hooks);
    // The start hook, then the command line's actions until one fails or the program closes.
    void Start(const ProgramHooks& hooks);
    // Posts the program's close to the user-interface thread, once, and not before the program's start.
    void AskClose();
    void PostClose();

    StopSignals signals_;
    ProgramInfo info_;
    CommandLine commandLine_;
    ProgramOptions given_;
    std::atomic<WindowRunner*> shown_{nullptr};  // set while windowed
    ui::Dispatcher* dispatcher_ = nullptr;       // during Run
    const ProgramHooks* hooks_ = nullptr;        // during Run
    std::atomic<bool> closing_{false};           // a signal or a failure asked for the close
    std::atomic<bool> failed_{false};
    std::mutex startMutex_;
    bool started_ = false;           // the start hook has begun
    bool closeBeforeStart_ = false;  // a close was asked before it
    win::Event closed_{win::EventReset::Manual, false};
};

}  // namespace shell
