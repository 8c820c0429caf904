#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dmhost {

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What scripts reach of the host: the camera's sensor size, the energy filter's slit, the zero-loss
// alignment and camera attributes.
struct ScriptHost {
    double sensorX = 0.0, sensorY = 0.0;
    double slitWidth = 0.0;
    double zeroLossShift = 2.5;           // the value the zero-loss alignment scripts exit with
    std::vector<std::string> attributes;  // "HardwareProcessing=6", as set
};

// A small interpreter of the host's scripting language, for the scripts the plug-in sends: statements
// separated by ';' or line ends, "number" declarations with initial values, calls (with out-arguments
// passed by name and method calls on the current camera) and exit(value). Returns the exit value, 0 when
// the script does not exit; ScriptError for anything else.
double RunScript(const std::string& text, ScriptHost& host);

}  // namespace dmhost
