/*
 * Turns a plain-text script of UI actions into UiAction values and replays them on a
 * UiActionTarget. ReadUiScript reads the file up to a size cap, skips blank and '#' lines, and
 * gives every other line to ParseUiAction. ParseUiAction splits a line into verb, target and
 * either a click position or a trailing value using TakeWord and TakeNumber. RunUiActions sends
 * each action to the target method for its verb and stops at the first failure, whose message
 * stays in error.
 */
#include "platform/ui/UiActions.h"

#include <charconv>
#include <sstream>

#include "platform/win/Records.h"

namespace ui {

namespace {

// A script is a few lines typed by hand; one far longer is not read into memory.
constexpr size_t kMaxScriptBytes = size_t{1} << 20;

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    text = TrimLeft(text);
    // Only the right end drops '\r', so a line ending in CRLF loses it after getline.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The next word of text, or the text between double quotes; nothing for an unclosed quote.
std::optional<std::string> TakeWord(std::string_view* text) {
    std::string_view rest = TrimLeft(*text);
    // A quoted word may hold spaces: for "Find what" x it returns Find what and leaves " x". A
    // pair of empty quotes gives an empty word, which callers treat as missing.
    if (!rest.empty() && rest.front() == '"') {
        size_t end = rest.find('"', 1);
        if (end == std::string_view::npos) return std::nullopt;
        *text = rest.substr(end + 1);
        return std::string(rest.substr(1, end - 1));
    }
    size_t end = rest.find_first_of(" \t");
    std::string word(rest.substr(0, end));
    *text = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    return word;
}

// A whole decimal number, either sign.
std::optional<int> TakeNumber(std::string_view* text) {
    const auto word = TakeWord(text);
    if (!word || word->empty()) return std::nullopt;
    int value = 0;
    const char* end = word->data() + word->size();
    const auto [stop, failure] = std::from_chars(word->data(), end, value);
    // Rejects a word with characters after the number, such as 12px, and a number outside int's
    // range, which from_chars reports as an error.
    if (failure != std::errc() || stop != end) return std::nullopt;
    return value;
}

// "X Y [left|right]" of a click into action.
bool ParseClick(std::string_view rest, UiAction& action) {
    const auto x = TakeNumber(&rest);
    const auto y = TakeNumber(&rest);
    if (!x || !y) return false;
    action.x = *x;
    action.y = *y;
    const std::string_view button = Trim(rest);
    // An empty or "left" button leaves action.button as UiAction sets it; any other word makes the
    // click fail.
    if (button == "right") {
        action.button = MouseButton::Right;
    } else if (!button.empty() && button != "left") {
        return false;
    }
    return true;
}

}  // namespace

// Default for targets that have no pictures: fills error and fails.
bool UiActionTarget::Click(const std::string& target, int, int, MouseButton, std::string* error) {
    *error = "no picture \"" + target + "\"";
    return false;
}

bool UiActionTarget::Wait(const std::string& condition, std::string* error) {
    *error = "cannot wait for \"" + condition + "\"";
    return false;
}

std::optional<UiAction> ParseUiAction(std::string_view line, std::string* error) {
    std::string_view rest = line;
    auto verb = TakeWord(&rest);
    UiAction action;
    // A verb lost to an unclosed quote equals none of the names and ends in the unknown-action
    // error.
    if (verb == "close") {
        action.verb = UiAction::Verb::Close;
    } else if (verb == "press") {
        action.verb = UiAction::Verb::Press;
    } else if (verb == "set") {
        action.verb = UiAction::Verb::Set;
    } else if (verb == "select") {
        action.verb = UiAction::Verb::Select;
    } else if (verb == "click") {
        action.verb = UiAction::Verb::Click;
    } else if (verb == "wait") {
        action.verb = UiAction::Verb::Wait;
    } else {
        *error = "unknown action \"" + std::string(line) + "\" (press, set, select, click, wait or close)";
        return std::nullopt;
    }
    // Only close takes no control name.
    if (action.verb != UiAction::Verb::Close) {
        auto target = TakeWord(&rest);
        if (!target || target->empty()) {
            *error = "action \"" + std::string(line) + "\" names no control";
            return std::nullopt;
        }
        action.target = *target;
    }
    if (action.verb == UiAction::Verb::Click) {
        if (!ParseClick(rest, action)) {
            *error = "action \"" + std::string(line) + "\" wants X Y and left or right";
            return std::nullopt;
        }
        // A click returns here, so its coordinates are not also read as a value.
        return action;
    }
    // Set and Select keep the trimmed rest as their value, inner spaces included and possibly
    // empty: "set Name John Smith " gives the value "John Smith".
    action.value = std::string(Trim(rest));
    if ((action.verb == UiAction::Verb::Press || action.verb == UiAction::Verb::Close ||
         action.verb == UiAction::Verb::Wait) &&
        !action.value.empty()) {
        *error = "unexpected text after \"" + std::string(line) + "\"";
        return std::nullopt;
    }
    return action;
}

std::optional<std::vector<UiAction>> ReadUiScript(const std::filesystem::path& path, std::string* error) {
    // Opened as every input is: a FIFO or a device in its place is refused at once, never waited on.
    std::string problem;
    // Asks for one byte over the limit, so a file of exactly the limit is accepted and a longer
    // one shows up as size > limit without being read whole.
    const auto bytes = win::ReadFilePrefix(path, kMaxScriptBytes + 1, &problem);
    if (!bytes) {
        *error = problem.empty() ? "cannot read the script " + path.string() : problem;
        return std::nullopt;
    }
    if (bytes->size() > kMaxScriptBytes) {
        *error =
            "the script " + path.string() + " is longer than " + std::to_string(kMaxScriptBytes) + " bytes";
        return std::nullopt;
    }
    std::istringstream in(std::string(bytes->begin(), bytes->end()));
    std::vector<UiAction> actions;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before skipping, so blank and comment lines count and messages name the file's
        // own line numbers.
        ++number;
        std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') continue;
        auto action = ParseUiAction(text, error);
        if (!action) {
            *error = path.string() + ":" + std::to_string(number) + ": " + *error;
            return std::nullopt;
        }
        actions.push_back(std::move(*action));
    }
    return actions;
}

bool RunUiAction(const UiAction& action, UiActionTarget& target, std::string* error) {
    switch (action.verb) {
        case UiAction::Verb::Press:
            return target.Press(action.target, error);
        case UiAction::Verb::Set:
            return target.Set(action.target, action.value, error);
        case UiAction::Verb::Select:
            return target.Select(action.target, action.value, error);
        case UiAction::Verb::Click:
            return target.Click(action.target, action.x, action.y, action.button, error);
        case UiAction::Verb::Wait:
            return target.Wait(action.target, error);
        case UiAction::Verb::Close:
            target.Close();
            // Close cannot fail.
            return true;
    }
    return true;
}

bool RunUiActions(const std::vector<UiAction>& actions, UiActionTarget& target, std::string* error) {
    for (const auto& action : actions) {
        // Stops at the first failing action, so later ones do not run; an empty list succeeds.
        if (!RunUiAction(action, target, error)) return false;
    }
    return true;
}

}  // namespace ui
