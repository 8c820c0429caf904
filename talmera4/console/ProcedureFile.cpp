#include "talmera4/console/ProcedureFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <type_traits>

namespace {

constexpr size_t kMaxNameLength = 255;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number too large or too small for its type, as sscanf stores it: an integer at the end of its range, a
// float as an infinity or a zero, each with the number's sign.
template <class Number>
Number OutOfRange(std::string_view number) {
    const bool negative = !number.empty() && number[0] == '-';
    if constexpr (std::is_floating_point_v<Number>) {
        const size_t exponent = number.find_first_of("eE");
        const bool tiny =
            exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        const Number magnitude = tiny ? Number(0) : std::numeric_limits<Number>::infinity();
        return negative ? -magnitude : magnitude;
    } else {
        return negative ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max();
    }
}

// Reads the next number of a step line as sscanf's %d or %f does (blanks skipped, an optional sign, the
// longest number, "nan" and "inf" for a float), in the C locale whatever the program's; false, with rest
// unchanged, when no number starts here, where sscanf stops converting.
template <class Number>
bool ReadField(std::string_view& rest, Number& value) {
    size_t at = 0;
    while (at < rest.size() && IsBlank(rest[at])) ++at;
    const size_t sign = at;
    if (at < rest.size() && rest[at] == '+' && (at + 1 == rest.size() || rest[at + 1] != '-')) ++at;
    const char* begin = rest.data() + at;
    const char* end = rest.data() + rest.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<Number>) {
        result = std::from_chars(begin, end, value, std::chars_format::general);
    } else {
        result = std::from_chars(begin, end, value);
    }
    if (result.ec == std::errc::invalid_argument) return false;
    if (result.ec == std::errc::result_out_of_range)
        value = OutOfRange<Number>(rest.substr(sign, static_cast<size_t>(result.ptr - rest.data()) - sign));
    rest.remove_prefix(static_cast<size_t>(result.ptr - rest.data()));
    return true;
}

// The step of a step line after its letter; nothing for a line of fewer than two numbers. A parameter
// that is not finite is kept: the step that would use it refuses it when it runs.
std::optional<ProcedureStep> ReadStep(std::string_view rest,
                                      CFunction* const (&functionTable)[kFunctionTableSize]) {
    ProcedureStep step;
    int32_t flags[2] = {0, 0};
    if (!ReadField(rest, step.id) || !ReadField(rest, flags[0])) return std::nullopt;
    if (ReadField(rest, flags[1])) {
        for (float& param : step.param) {
            if (!ReadField(rest, param)) break;
        }
    }
    step.wait = static_cast<uint8_t>(flags[0]);
    step.enabled = static_cast<uint8_t>(flags[1]);
    if (step.id >= 0 && step.id < kFunctionTableSize) step.module = functionTable[step.id];
    return step;
}

// The text between the first two double quotes, cut at a NUL and at 255 characters; empty without them.
std::string ReadName(std::string_view line) {
    const size_t open = line.find('"');
    if (open == std::string_view::npos) return {};
    const size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    std::string_view name = line.substr(open + 1, close - open - 1);
    name = name.substr(0, std::min(name.find('\0'), kMaxNameLength));
    return std::string(name);
}

int ListOfLetter(char letter) {
    for (int list = 0; list < kStepLists; ++list) {
        if (kStepListInfo[list].letter == letter) return list;
    }
    return -1;
}

void AppendStepLine(std::string& text, char letter, const ProcedureStep& step) {
    char head[64];
    std::snprintf(head, sizeof head, "%c %04d %d %d", letter, step.id, step.wait, step.enabled.load());
    text += head;
    int count = ProcedureStep::kParams;
    while (count > 0 && step.param[count - 1] == 0.0f) --count;
    for (int i = 0; i < count; ++i) {
        // As "%f" prints in the C locale: six decimals.
        char number[400];
        const auto result = std::to_chars(number, number + sizeof number, static_cast<double>(step.param[i]),
                                          std::chars_format::fixed, 6);
        text += ' ';
        text.append(number, result.ptr);
    }
    text += "\r\n";
}

}  // namespace

void ReadProcedures(std::string_view text, CFunction* const (&functionTable)[kFunctionTableSize], ILog& log,
                    std::deque<ProcedureDefinition>& list) {
    ProcedureDefinition working;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        if (line[0] == '[' && line.size() > 1 && line[1] == 'S') {
            working.name = ReadName(line);
            for (int l = 0; l < kStepLists; ++l) working.Steps(l).clear();
        } else if (line[0] == '[' && line.size() > 1 && line[1] == 'E') {
            list.emplace_back(working);
        } else if (const int l = ListOfLetter(line[0]); l >= 0) {
            if (auto step = ReadStep(line.substr(1), functionTable)) {
                working.Steps(l).push_back(*step);
            } else {
                log.LogError("Bad Line in Procedure.ini");
            }
        }
    }
}

std::string WriteProcedures(const std::deque<ProcedureDefinition>& list) {
    std::string text;
    for (const ProcedureDefinition& procedure : list) {
        text += "[START] \"" + procedure.name + "\"\r\n";
        for (int l = 0; l < kStepLists; ++l) {
            for (const ProcedureStep& step : procedure.Steps(l))
                AppendStepLine(text, kStepListInfo[l].letter, step);
        }
        text += "[END]\r\n\r\n";
    }
    return text;
}
