/*
 * Interprets scripts with a recursive-descent parser that reads straight from the text through one
 * position cursor. run loops over statements, statement handles "number" declarations or falls
 * back to an expression, and expression dispatches on the first character to a string, a number, a
 * variable or a call. Variables live in one map for the whole run, and calls and camera methods
 * read and write the ScriptHost's fields. exit unwinds by throwing Exit, which run catches, and
 * every other failure is a ScriptError.
 */
#include "sim/dmhost/ScriptInterpreter.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace dmhost {

namespace {

// Thrown so exit(value) ends the script from any depth of nesting; only run catches it and returns
// its value.
struct Exit {
    double value;
};

// One argument of a call: its value, and the variable it names (for out-arguments).
struct Argument {
    // variable is set only when the argument was a bare variable name, which is what lets a method
    // write back to it. text is set only for string literals; numbers and call results leave both
    // empty.
    double value = 0.0;
    std::string variable;
    std::string text;  // a string literal
};

class Interpreter {
public:
    Interpreter(const std::string& text, ScriptHost& host) : text_(text), host_(host) {}

    double run() {
        try {
            for (;;) {
                // Skipping newlines and ';' here makes blank lines and empty statements harmless,
                // and reaching the end without exit returns 0.
                skipSpace(true);
                if (pos_ >= text_.size()) return 0.0;
                statement();
                skipSpace(false);
                // After a statement only ';' or a line end may follow on the same line, so "a b"
                // fails, quoting up to 20 characters from the stray text.
                if (pos_ < text_.size() && (text_[pos_] == ';' || text_[pos_] == '\n')) {
                    ++pos_;
                } else if (pos_ < text_.size()) {
                    throw ScriptError("Syntax error at \"" + text_.substr(pos_, 20) + "\"");
                }
            }
        } catch (const Exit& exit) {
            return exit.value;
        }
    }

private:
    // Inside a statement newLines is false, so a line end terminates the statement instead of
    // being skipped.
    void skipSpace(bool newLines) {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                       (newLines && (text_[pos_] == '\n' || text_[pos_] == ';')))) {
            ++pos_;
        }
    }
    bool take(char c) {
        skipSpace(false);
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) throw ScriptError(std::string("Expected '") + c + "'");
    }
    std::string name() {
        skipSpace(false);
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        if (start == pos_) throw ScriptError("Expected a name");
        return text_.substr(start, pos_ - start);
    }

    void statement() {
        const std::size_t start = pos_;
        // Every statement must start with a name, so a line such as "5" alone throws "Expected a
        // name".
        const std::string first = name();
        if (first == "number") {
            do {
                const std::string variable = name();
                // A declaration without '=' starts at 0, and declaring a name again overwrites its
                // value.
                variables_[variable] = take('=') ? expression().value : 0.0;
            } while (take(','));
            return;
        }
        // When the word is not the keyword, the cursor is rewound so expression reparses it as a
        // variable or a call.
        pos_ = start;
        expression();
    }

    Argument expression() {
        skipSpace(false);
        if (pos_ < text_.size() && text_[pos_] == '"') {
            // Strings have no escapes and end at the next quote.
            const std::size_t end = text_.find('"', pos_ + 1);
            if (end == std::string::npos) throw ScriptError("Unterminated string");
            Argument a;
            a.text = text_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
            return a;
        }
        // A leading '-' is read only as part of a number, so "-x" throws "Bad number". strtod also
        // takes exponents, so "1e3" is 1000.
        if (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) ||
                                    text_[pos_] == '-' || text_[pos_] == '.')) {
            char* end = nullptr;
            const double value = std::strtod(text_.c_str() + pos_, &end);
            if (end == text_.c_str() + pos_) throw ScriptError("Bad number");
            pos_ = static_cast<std::size_t>(end - text_.c_str());
            return {value, "", ""};
        }
        const std::string word = name();
        // A name not followed by '(' reads a variable, which must already exist; its name is
        // returned so methods can use it as an out-argument.
        if (!take('(')) {
            const auto found = variables_.find(word);
            if (found == variables_.end()) throw ScriptError("Unknown variable " + word);
            return {found->second, word, ""};
        }
        std::vector<Argument> args = arguments();
        double value = call(word, args);
        // Each method in a chain is applied to the original word, not to the previous value, and
        // the last method's result becomes the expression's value.
        while (take('.')) {
            const std::string method = name();
            expect('(');
            std::vector<Argument> methodArgs = arguments();
            value = cameraMethod(word, method, methodArgs);
        }
        return {value, "", ""};
    }

    std::vector<Argument> arguments() {
        std::vector<Argument> args;
        if (take(')')) return args;
        do {
            args.push_back(expression());
        } while (take(','));
        expect(')');
        return args;
    }

    // Arity is exact for every function and method.
    static void count(const std::string& function, const std::vector<Argument>& args, std::size_t n) {
        if (args.size() != n) throw ScriptError("Wrong number of arguments to " + function);
    }

    double call(const std::string& function, std::vector<Argument>& args) {
        if (function == "exit") {
            count(function, args, 1);
            throw Exit{args[0].value};
        }
        if (function == "cm_getcurrentcamera") {
            count(function, args, 0);
            // Always 1, with no other camera to choose.
            return 1.0;
        }
        if (function == "IFCGetSlitWidth") {
            count(function, args, 0);
            return host_.slitWidth;
        }
        if (function == "IFSetSlitWidth") {
            count(function, args, 1);
            host_.slitWidth = args[0].value;
            return 0.0;
        }
        if (function == "GTCenterZeroLoss") {
            count(function, args, 0);
            return host_.zeroLossShift;
        }
        // Both spellings take one argument, ignore it and return the configured shift.
        if (function == "_AFCenterZLP" || function == "AFCenterZLP") {
            count(function, args, 1);
            return host_.zeroLossShift;
        }
        throw ScriptError("Unknown function " + function);
    }

    double cameraMethod(const std::string& object, const std::string& method, std::vector<Argument>& args) {
        // Methods exist only on the cm_getcurrentcamera call.
        if (object != "cm_getcurrentcamera") throw ScriptError("No method " + method + " on " + object);
        if (method == "cm_ccd_getsize") {
            count(method, args, 2);
            for (const auto& a : args) {
                // Out-arguments must be bare variables, which expression has already required to
                // be declared, so "number x, y" must come first.
                if (a.variable.empty()) throw ScriptError("cm_ccd_getsize needs variables");
            }
            variables_[args[0].variable] = host_.sensorX;
            variables_[args[1].variable] = host_.sensorY;
            return 0.0;
        }
        if (method == "SPKSetAttributeU32") {
            count(method, args, 2);
            // The value is truncated to an integer: ("HardwareProcessing", 6.0) appends
            // "HardwareProcessing=6". Repeated sets append again rather than replace.
            host_.attributes.push_back(args[0].text + "=" +
                                       std::to_string(static_cast<long long>(args[1].value)));
            return 0.0;
        }
        throw ScriptError("Unknown camera method " + method);
    }

    // The text is held by reference, so the string must outlive the interpreter, as it does within
    // RunScript.
    const std::string& text_;
    ScriptHost& host_;
    std::size_t pos_ = 0;
    std::map<std::string, double> variables_;
};

}  // namespace

// Each run gets a fresh interpreter, so variables never carry over between scripts.
double RunScript(const std::string& text, ScriptHost& host) {
    return Interpreter(text, host).run();
}

}  // namespace dmhost
