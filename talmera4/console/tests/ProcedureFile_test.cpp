/*
 * Tests that ReadProcedures turns procedure text into a list of ProcedureDefinition, with one
 * Error log row per bad line, and that WriteProcedures writes such a list back with CR LF line
 * ends. Most cases check the parsed list only through what the writer makes of it, so one expected
 * string shows both how reading reads the text and how writing normalises it. Read is the single
 * way in, and it fails the test on any log row other than the bad-line error.
 */
#include "talmera4/console/ProcedureFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/talmera4/SampleModule.h"
#include "testsupport/talmera4/ScriptedModule.h"

namespace {

// Text with LF line ends as the file holds it with CR LF.
std::string Crlf(const std::string& text) {
    // Puts a '\r' before every '\n', so "a\nb" becomes "a\r\nb"; it expects LF-only text, since a
    // "\r\n" already present would become "\r\r\n".
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Holds what one ReadProcedures call produced, with the number of log rows it wrote.
struct Parsed {
    std::deque<ProcedureDefinition> list;
    int badLines = 0;
};

// Reads with a fresh RecordingLog, so rows from earlier cases never count; each row must be the
// bad-line error and counts as one bad line.
Parsed Read(const std::string& text, CFunction* const (&table)[kFunctionTableSize]) {
    Parsed parsed;
    RecordingLog log;
    ReadProcedures(text, table, log, parsed.list);
    for (const auto& row : log.Rows()) {
        EXPECT_EQ(row.channel, "Error");
        EXPECT_EQ(row.text, "Bad Line in Procedure.ini");
        ++parsed.badLines;
    }
    return parsed;
}

// context is declared before emCamera, so it exists when emCamera is built with a reference to it.
// Init runs in the constructor, before any test reads, and id 0002 resolves to emCamera through
// context.FunctionTable.
class ProcedureFileTest : public ::testing::Test {
protected:
    ProcedureFileTest() { emCamera.Init(); }
    ModuleContext context;
    ScriptedModule emCamera{context, ModuleEMCam};
};

// The expected strings show the writer's normal form: lists in the order Search, Focus, Exposure,
// a missing third field written as 0, ids padded to four characters, parameters with six decimals
// and trailing zero parameters dropped.
TEST_F(ProcedureFileTest, ReadsTheFileAsTheSystemDoes) {
    const std::string longGap(600, ' ');
    struct Case {
        const char* what;
        std::string text;
        std::string written;  // what the writer makes of the procedures read, LF for CR LF
        int badLines;
    };
    const Case cases[] = {
        {"a block as written",
         "[START] \"Grid run\"\nS 0001 1 1\nS 1003 0 1 1.000000\nF 0008 1 1\nE 0002 1 1\nE 1003 0 "
         "0\n[END]\n\n",
         "[START] \"Grid run\"\nS 0001 1 1\nS 1003 0 1 1.000000\nF 0008 1 1\nE 0002 1 1\nE 1003 0 "
         "0\n[END]\n\n",
         0},
        {"lists in any order, written Search, Focus, Exposure",
         "[START] \"a\"\r\nE 0002 1 1\r\nF 0008 1 1\nS 0001 0 1\r\n[END]\r\n",
         "[START] \"a\"\nS 0001 0 1\nF 0008 1 1\nE 0002 1 1\n[END]\n\n", 0},
        {"id and wait only", "[START] \"a\"\nS 0001 1\n[END]", "[START] \"a\"\nS 0001 1 0\n[END]\n\n", 0},
        {"id only", "[START] \"a\"\nS 0001\nF\n[END]", "[START] \"a\"\n[END]\n\n", 2},
        {"flags keep their low 8 bits", "[START] \"a\"\nS 0001 258 257\n[END]",
         "[START] \"a\"\nS 0001 2 1\n[END]\n\n", 0},
        {"ids without a module slot", "[START] \"a\"\nS 300 0 1\nS -5 0 1\n[END]",
         "[START] \"a\"\nS 0300 0 1\nS -005 0 1\n[END]\n\n", 0},
        {"parameters up to the last nonzero", "[START] \"a\"\nE 0002 1 1 0 0 5 0 0\nE 0002 1 1 0 0 0\n[END]",
         "[START] \"a\"\nE 0002 1 1 0.000000 0.000000 5.000000\nE 0002 1 1\n[END]\n\n", 0},
        {"ten parameters, an eleventh ignored", "[START] \"a\"\nS 1001 0 1 1 2 3 4 5 6 7 8 9 10 11\n[END]",
         "[START] \"a\"\nS 1001 0 1 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 "
         "9.000000 10.000000\n[END]\n\n",
         0},
        {"start lines without two quotes", "[START]\n[END]\n[START] \"x\n[END]\n[START] \"a\" \"b\"\n[END]\n",
         "[START] \"\"\n[END]\n\n[START] \"\"\n[END]\n\n[START] \"a\"\n[END]\n\n", 0},
        {"steps after an end line go with the next start line",
         "[START] \"a\"\nS 0001 0 1\n[END]\nS 0002 0 1\n[START] \"b\"\nF 0008 0 1\n[END]\n",
         "[START] \"a\"\nS 0001 0 1\n[END]\n\n[START] \"b\"\nF 0008 0 1\n[END]\n\n", 0},
        {"two end lines append the procedure twice", "[START] \"a\"\nS 0001 0 1\n[END]\n[END]\n",
         "[START] \"a\"\nS 0001 0 1\n[END]\n\n[START] \"a\"\nS 0001 0 1\n[END]\n\n", 0},
        {"steps before the first start line", "S 0001 0 1\n[START] \"a\"\n[END]\n",
         "[START] \"a\"\n[END]\n\n", 0},
        {"an end line before the first start line keeps them", "S 0001 0 1\n[END]\n",
         "[START] \"\"\nS 0001 0 1\n[END]\n\n", 0},
        {"only the first two characters of bracket lines count", "[Sxyz \"a\"\nS 0001 0 1\n[X\n[Exyz\n",
         "[START] \"a\"\nS 0001 0 1\n[END]\n\n", 0},
        {"comments, blank lines and other lines", "; note\n\n# x\n[START] \"a\"\n  S 0001 0 1\n[END]\n",
         "[START] \"a\"\n[END]\n\n", 0},
        {"a word beginning with a step letter is a bad step line",
         "[START] \"a\"\nSearch here\nExposure\n[END]\n", "[START] \"a\"\n[END]\n\n", 2},
        {"a line of any length is one line", "[START] \"a\"\nS 1001 0 1" + longGap + "7\n[END]\n",
         "[START] \"a\"\nS 1001 0 1 7.000000\n[END]\n\n", 0},
        {"blanks of any kind between fields, signs and exponents",
         "[START] \"a\"\nE\t0002\t1 +1 -2.5 1e3 +.5\n[END]\n",
         "[START] \"a\"\nE 0002 1 1 -2.500000 1000.000000 0.500000\n[END]\n\n", 0},
        {"reading stops where a number ends", "[START] \"a\"\nS 1001 0 1 2.5abc 7\nS 1,5 1 1\n[END]\n",
         "[START] \"a\"\nS 1001 0 1 2.500000\n[END]\n\n", 1},
        {"numbers beyond their type convert as sscanf stores them, and a line of two is no bad line",
         "[START] \"a\"\nS 99999999999 0 1\nS 0001 0 4294967296\nS 1001 0 1 1e39\nS 1001 0 1 nan\n"
         "S 1001 0 1 -inf\nS 1001 0 1 infinity\nS 1001 0 1 -1e-50\nS -99999999999 1\n[END]\n",
         "[START] \"a\"\nS 2147483647 0 1\nS 0001 0 255\nS 1001 0 1 inf\nS 1001 0 1 nan\nS 1001 0 1 -inf\n"
         "S 1001 0 1 inf\nS 1001 0 1\nS -2147483648 1 0\n[END]\n\n",
         0},
        {"an empty file", "", "", 0},
        {"a block without an end line", "[START] \"a\"\nS 0001 0 1\n", "", 0},
    };
    // Every case reads with the same fixture table, and the bad-line count must match exactly, not
    // just be nonzero.
    for (const auto& c : cases) {
        const Parsed parsed = Read(c.text, context.FunctionTable);
        EXPECT_EQ(WriteProcedures(parsed.list), Crlf(c.written)) << c.what;
        EXPECT_EQ(parsed.badLines, c.badLines) << c.what;
    }
}

// Only id 0002 has a module in the table, so the step for 0300, for -5, for 1001 and for 0004 each
// get nullptr. A fresh definition starts with running at 0.
TEST_F(ProcedureFileTest, ModuleStepsGetTheirModuleFromTheTable) {
    const Parsed parsed =
        Read("[START] \"a\"\nS 0002 1 1\nS 0300 0 1\nS -5 0 1\nS 1001 0 1 5\nS 0004 0 1\n[END]\n",
             context.FunctionTable);
    ASSERT_EQ(parsed.list.size(), 1u);
    const auto& steps = parsed.list[0].search;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].module, &emCamera);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].module, nullptr) << i;
    EXPECT_EQ(steps[0].wait, 1);
    EXPECT_EQ(steps[0].enabled, 1);
    EXPECT_EQ(parsed.list[0].running, 0);
}

// A 300-character name keeps its first 255 characters. The writer puts a name between quotes
// without escaping, so a name holding a quote is read back only up to its first quote.
TEST_F(ProcedureFileTest, NamesAreCutAt255CharactersAndAtAQuote) {
    const std::string longName(300, 'n');
    const Parsed parsed = Read("[START] \"" + longName + "\"\n[END]\n", context.FunctionTable);
    ASSERT_EQ(parsed.list.size(), 1u);
    EXPECT_EQ(parsed.list[0].name, longName.substr(0, 255));

    // A name holding a quote is written unchanged and read back up to the quote.
    std::deque<ProcedureDefinition> list(1);
    list[0].name = "say \"hi\"";
    EXPECT_EQ(WriteProcedures(list), "[START] \"say \"hi\"\"\r\n[END]\r\n\r\n");
    EXPECT_EQ(Read(WriteProcedures(list), context.FunctionTable).list[0].name, "say ");
}

// The text is already in the writer's normal form, with six-decimal parameters, an empty name and
// a blank line after each block, so reading and writing it must give the same bytes.
TEST_F(ProcedureFileTest, AWrittenFileIsReadBackByteForByte) {
    const std::string text = Crlf(
        "[START] \"Grid run\"\nS 0001 1 1\nS 1001 0 1 1000.000000\nS 0011 1 1\nS 1003 0 1 1.000000\n"
        "F 0008 1 1\nF 1005 0 0 2500.000000\nF 1003 0 1 3.000000\nE 1004 0 1\nE 0002 1 1\n"
        "E 0003 1 1 0.000000 0.000000 5.000000\nE 1007 0 1 -12.250000\nE 1008 0 1 2.999500\n[END]\n\n"
        "[START] \"\"\n[END]\n\n"
        "[START] \"second\"\nE 1002 0 1\n[END]\n\n");
    const Parsed parsed = Read(text, context.FunctionTable);
    ASSERT_EQ(parsed.list.size(), 3u);
    EXPECT_EQ(WriteProcedures(parsed.list), text);
}

}  // namespace
