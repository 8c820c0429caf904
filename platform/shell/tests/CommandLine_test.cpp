/*
 * Tests shell::CommandLine, a table of options each bound to a caller's variable. Usage renders
 * the table as text, and Parse fills the variables from a list of arguments. Parse returns nullopt
 * when the program should go on, 0 after --help with the usage on out, and 2 for a bad command
 * line with the reason and then the usage on err. A reader given to Value decides for itself
 * whether a value is good and what the error says.
 */
#include "platform/shell/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each default differs from every value the tests pass, so a field that Parse fails to fill still
// shows its default.
struct Filled {
    bool flag = false;
    std::string text = "unset";
    uint16_t port = 6001;
    int count = -1;
    int64_t bytes = -1;
};

// Options are added in the order Usage lists them; --help is not added here, yet Usage shows it
// after the options and before the note.
shell::CommandLine TableFor(Filled& filled) {
    shell::CommandLine line("prog", "Does one thing.\n");
    line.Flag("--flag", filled.flag, "a flag");
    line.Text("--text", "T", filled.text, "a text");
    line.Port("--port", filled.port, "a port");
    line.Count("--count", filled.count, "a count");
    line.Count("--bytes", filled.bytes, "a big count");
    line.Note("A note.\n");
    return line;
}

TEST(ShellCommandLine, UsageListsEveryOptionAndTheNotes) {
    Filled filled;
    // Descriptions line up two spaces after the longest name with its argument: "--count N" is 9
    // characters, so every description starts at column 11.
    EXPECT_EQ(TableFor(filled).Usage(),
              "usage: prog [options]\n"
              "Does one thing.\n"
              "  --flag     a flag\n"
              "  --text T   a text\n"
              "  --port N   a port\n"
              "  --count N  a count\n"
              "  --bytes N  a big count\n"
              "  --help     this text\n"
              "A note.\n");
}

TEST(ShellCommandLine, ReadsEveryKindOfOption) {
    Filled filled;
    std::string out, err;
    // Values sit at the edges of their ranges: port 0, the largest 32-bit int for --count, and a
    // value needing more than 32 bits for the 64-bit --bytes; the options come in a different
    // order than the table's.
    auto exit = TableFor(filled).Parse(
        {"--port", "0", "--flag", "--text", "a b", "--count", "2147483647", "--bytes", "5000000000"}, &out,
        &err);
    EXPECT_EQ(exit, std::nullopt) << err;
    EXPECT_TRUE(filled.flag);
    EXPECT_EQ(filled.text, "a b");
    EXPECT_EQ(filled.port, 0);
    EXPECT_EQ(filled.count, 2147483647);
    EXPECT_EQ(filled.bytes, 5000000000);
    EXPECT_EQ(out + err, "");
}

TEST(ShellCommandLine, HelpAndBadCommandLinesEndTheProgram) {
    const struct {
        std::vector<std::string> arguments;
        int exit;
        std::string firstLine;  // of standard output after --help, else of standard error
    } cases[] = {
        {{"--help"}, 0, "usage: prog [options]"},
        {{"--flag", "--help", "--bogus"}, 0, "usage: prog [options]"},
        {{"--bogus"}, 2, "prog: unknown option --bogus"},
        {{"--text"}, 2, "prog: --text needs a value"},
        {{"--port", "65536"}, 2, "prog: bad port 65536"},
        {{"--port", "-1"}, 2, "prog: bad port -1"},
        {{"--port", "80x"}, 2, "prog: bad port 80x"},
        {{"--port", ""}, 2, "prog: bad port "},
        {{"--count", "-3"}, 2, "prog: bad number -3"},
        {{"--count", "2147483648"}, 2, "prog: bad number 2147483648"},
        {{"--flag", "value"}, 2, "prog: unknown option value"},
    };
    // Even with --bogus after it, --help gives status 0. A flag takes no value, so "value" after
    // --flag is read as an option name. Port and count values that are empty, signed, too large or
    // followed by other characters are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Filled filled;
        const auto line = TableFor(filled);
        std::string out, err;
        EXPECT_EQ(line.Parse(c.arguments, &out, &err), c.exit);
        // Status 0 writes only to out and status 2 only to err; both streams carry the whole usage
        // after their first line.
        const std::string& shown = c.exit == 0 ? out : err;
        EXPECT_EQ(shown.substr(0, shown.find('\n')), c.firstLine);
        EXPECT_EQ(c.exit == 0 ? err : out, "");
        EXPECT_NE(shown.find(line.Usage()), std::string::npos);
    }
}

TEST(ShellCommandLine, AValueReaderGivesItsOwnReason) {
    std::vector<std::string> seen;
    shell::CommandLine line("prog", "");
    // The reader gets each raw value and sets the error text, which Parse shows after "prog: ".
    line.Value(
        "--even", "N",
        [&seen](const std::string& value, std::string* error) {
            seen.push_back(value);
            if (value.size() % 2 != 0) *error = "odd: " + value;
            return value.size() % 2 == 0;
        },
        "an even-length word; repeatable");
    std::string out, err;
    EXPECT_EQ(line.Parse({"--even", "ab", "--even", "abcd"}, &out, &err), std::nullopt);
    EXPECT_EQ(line.Parse({"--even", "abc"}, &out, &err), 2);
    EXPECT_EQ(err.substr(0, err.find('\n')), "prog: odd: abc");
    // The reader runs once for every occurrence and across both Parse calls; the failing value is
    // passed to it too.
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "abcd", "abc"}));
}

}  // namespace
