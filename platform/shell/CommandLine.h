#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// A whole decimal port number, 0..65535.
std::optional<uint16_t> ParsePort(const std::string& text);
// A whole decimal number from 0 to most.
std::optional<long long> ParseCount(const std::string& text, long long most);

// A program's options as one table: each option says what it fills and gives its line of help, from which
// the usage is made. Every program accepts --help. Options are read in their order on the command line.
class CommandLine {
public:
    // Reads an option's value; false, with the reason in error, for a bad one.
    using Reader = std::function<bool(const std::string& value, std::string* error)>;

    // about: the lines printed under "usage: PROGRAM [options]".
    CommandLine(std::string program, std::string about);

    // An option without a value.
    void Flag(const std::string& name, std::function<void()> given, const std::string& help);
    void Flag(const std::string& name, bool& out, const std::string& help);
    // An option with a value, shown as valueName in the usage.
    void Value(const std::string& name, const std::string& valueName, Reader read, const std::string& help);
    void Text(const std::string& name, const std::string& valueName, std::string& out,
              const std::string& help);
    void Text(const std::string& name, const std::string& valueName, std::optional<std::string>& out,
              const std::string& help);
    void Port(const std::string& name, uint16_t& out, const std::string& help);
    void Port(const std::string& name, std::optional<uint16_t>& out, const std::string& help);
    void Count(const std::string& name, int& out, const std::string& help);
    void Count(const std::string& name, int64_t& out, const std::string& help);
    // Lines printed after the options.
    void Note(const std::string& lines);

    const std::string& Program() const { return program_; }
    std::string Usage() const;

    // Nothing when the program goes on; otherwise its exit code: 0 after --help (the usage on standard
    // output), 2 after a bad command line (the reason and the usage on standard error).
    std::optional<int> Parse(int argc, char** argv) const;
    // The same with the texts given back instead of printed.
    std::optional<int> Parse(const std::vector<std::string>& arguments, std::string* out,
                             std::string* err) const;

private:
    struct Option {
        std::string name;
        std::string valueName;  // empty: a flag
        Reader read;
        std::function<void()> given;
        std::string help;
    };
    const Option* Find(const std::string& name) const;

    std::string program_;
    std::string about_;
    std::vector<Option> options_;
    std::string notes_;
};

}  // namespace shell
