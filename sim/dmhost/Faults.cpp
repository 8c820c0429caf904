/*
 * Reads one fault option: a bare name sets a flag, and name=N sets a count. The result is false
 * for an unknown name, a number ParseCount rejects, a flag given a value, or a count given none.
 */
#include "sim/dmhost/Faults.h"

#include "platform/shell/CommandLine.h"

namespace dmhost {

bool Faults::apply(const std::string& text) {
    const auto equals = text.find('=');
    const std::string name = text.substr(0, equals);
    std::optional<long long> number;
    if (equals != std::string::npos) {
        // The limit is 1 << 20 = 1048576.
        number = shell::ParseCount(text.substr(equals + 1), 1 << 20);
        if (!number) return false;
    }
    const bool flag = equals == std::string::npos;
    // An assignment yields true, so each known flag reports success.
    if (flag && name == "acquire-error") return acquireError = true;
    if (flag && name == "no-gain-ref") return noGainReference = true;
    if (flag && name == "hwcorr-refused") return hardwareCorrectionsRefused = true;
    if (flag && name == "view-stall") return viewStall = true;
    if (flag && name == "no-dosefrac-class") return noDoseFractionClass = true;
    if (flag && name == "script-error") return scriptError = true;
    if (flag && name == "no-version") return noVersion = true;
    if (flag && name == "short-images") return shortImages = true;
    if (flag && name == "dosefrac-hold") return doseFracHold = true;
    if (flag) return false;
    if (name == "stack-short")
        stackShort = static_cast<int>(*number);
    else if (name == "frame-error")
        frameError = static_cast<int>(*number);
    else if (name == "defects")
        defects = static_cast<int>(*number);
    else
        return false;
    return true;
}

}  // namespace dmhost
