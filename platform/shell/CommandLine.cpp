/*
 * Parses a command line against a table of options, each registered with a reader or a flag
 * callback and one line of help. The typed registrars wrap a parser in Store, which writes into
 * the caller's variable. Parse walks the arguments from left to right, runs each option's callback
 * or reader as it meets it, and stops at --help or at the first bad argument. Usage is built from
 * the same table.
 */
#include "platform/shell/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace shell {

// Accepts plain decimal digits only. from_chars takes no '+' and no spaces, and stop must reach
// end, so trailing text fails. A leading '-' parses but then fails value < 0, and a number beyond
// long long comes back as an error. With most at 65535, "65535" gives 65535, "65536" and "8080x"
// give nothing, and "007" gives 7.
std::optional<long long> ParseCount(const std::string& text, long long most) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || value < 0 || value > most)
        return std::nullopt;
    return value;
}

namespace {

constexpr const char* kHelp = "--help";

template <typename Integer>
std::optional<Integer> CountUpTo(const std::string& text) {
    // The max of each Integer used here fits in long long, so the cast after the range check keeps
    // the value.
    const auto value = ParseCount(text, std::numeric_limits<Integer>::max());
    if (!value) return std::nullopt;
    return static_cast<Integer>(*value);
}

// A reader that stores what parse makes of the value; "bad WHAT VALUE" when it makes nothing.
template <typename Out, typename Parse>
CommandLine::Reader Store(Out& out, Parse parse, const char* what) {
    // out is captured by reference, so the variable handed to Text, Port or Count must still exist
    // when Parse runs. On a bad value, out keeps what it held before.
    return [&out, parse, what](const std::string& value, std::string* error) {
        const auto parsed = parse(value);
        if (parsed) out = *parsed;
        if (!parsed) *error = std::string("bad ") + what + " " + value;
        return parsed.has_value();
    };
}

std::optional<std::string> AnyText(const std::string& text) {
    return text;
}

}  // namespace

std::optional<uint16_t> ParsePort(const std::string& text) {
    return CountUpTo<uint16_t>(text);
}

CommandLine::CommandLine(std::string program, std::string about)
    : program_(std::move(program)), about_(std::move(about)) {}

void CommandLine::Flag(const std::string& name, std::function<void()> given, const std::string& help) {
    options_.push_back({name, "", nullptr, std::move(given), help});
}

void CommandLine::Flag(const std::string& name, bool& out, const std::string& help) {
    // The flag only ever sets out to true; otherwise out keeps whatever it held before Parse.
    Flag(
        name, [&out] { out = true; }, help);
}

void CommandLine::Value(const std::string& name, const std::string& valueName, Reader read,
                        const std::string& help) {
    options_.push_back({name, valueName, std::move(read), nullptr, help});
}

void CommandLine::Text(const std::string& name, const std::string& valueName, std::string& out,
                       const std::string& help) {
    Value(name, valueName, Store(out, AnyText, "text"), help);
}

void CommandLine::Text(const std::string& name, const std::string& valueName, std::optional<std::string>& out,
                       const std::string& help) {
    Value(name, valueName, Store(out, AnyText, "text"), help);
}

void CommandLine::Port(const std::string& name, std::optional<uint16_t>& out, const std::string& help) {
    Value(name, "N", Store(out, ParsePort, "port"), help);
}

void CommandLine::Port(const std::string& name, uint16_t& out, const std::string& help) {
    Value(name, "N", Store(out, ParsePort, "port"), help);
}

void CommandLine::Count(const std::string& name, int& out, const std::string& help) {
    Value(name, "N", Store(out, CountUpTo<int>, "number"), help);
}

void CommandLine::Count(const std::string& name, int64_t& out, const std::string& help) {
    Value(name, "N", Store(out, CountUpTo<int64_t>, "number"), help);
}

void CommandLine::Note(const std::string& lines) {
    notes_ += lines;
}

const CommandLine::Option* CommandLine::Find(const std::string& name) const {
    // The first option with a given name wins, so a second registration under the same name is
    // never reached.
    auto found =
        std::find_if(options_.begin(), options_.end(), [&](const Option& o) { return o.name == name; });
    return found == options_.end() ? nullptr : &*found;
}

std::string CommandLine::Usage() const {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const Option& option : options_) {
        lines.emplace_back(option.valueName.empty() ? option.name : option.name + " " + option.valueName,
                           option.help);
    }
    lines.emplace_back(kHelp, "this text");
    size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    std::string usage = "usage: " + program_ + " [options]\n" + about_;
    for (const auto& [left, help] : lines) {
        // width + 2 leaves at least two spaces before the help; with width 10, "--port N" (8
        // characters) is padded with 4 spaces.
        usage += "  " + left + std::string(width + 2 - left.size(), ' ') + help + "\n";
    }
    // about_ and notes_ are joined without any added newlines, so each must end its own lines.
    return usage + notes_;
}

std::optional<int> CommandLine::Parse(const std::vector<std::string>& arguments, std::string* out,
                                      std::string* err) const {
    auto refuse = [&](const std::string& reason) {
        *err = program_ + ": " + reason + "\n" + Usage();
        return 2;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // --help is matched before the table, so an option registered under that name never runs.
        // Options given before --help have already stored their values.
        if (name == kHelp) {
            *out = Usage();
            return 0;
        }
        const Option* option = Find(name);
        if (option == nullptr) return refuse("unknown option " + name);
        if (option->valueName.empty()) {
            option->given();
            continue;
        }
        if (i + 1 >= arguments.size()) return refuse(name + " needs a value");
        std::string error;
        // The next argument is taken as the value whatever it looks like, so "--home --headless"
        // makes --headless the folder.
        if (!option->read(arguments[++i], &error)) return refuse(error);
    }
    return std::nullopt;
}

std::optional<int> CommandLine::Parse(int argc, char** argv) const {
    std::string out, err;
    auto exit = Parse(std::vector<std::string>(argv + 1, argv + argc), &out, &err);
    // Parse fills at most one of the two texts; the other stays empty and prints nothing.
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return exit;
}

}  // namespace shell
