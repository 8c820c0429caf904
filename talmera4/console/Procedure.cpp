/*
 * Copies procedure steps field by field, because the atomic enabled flag has no copy of its own,
 * and builds the procedure pane's label for a step from its id and first parameter.
 */
#include "talmera4/console/Procedure.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "talmera4/core/Function.h"

ProcedureStep::ProcedureStep(const ProcedureStep& other) {
    *this = other;
}

ProcedureStep& ProcedureStep::operator=(const ProcedureStep& other) {
    id = other.id;
    wait = other.wait;
    // std::atomic cannot be copied, so the source's value is loaded and then stored into this
    // step.
    enabled = other.enabled.load();
    module = other.module;
    std::copy(std::begin(other.param), std::end(other.param), param);
    return *this;
}

// The lists member is left out of the copy, so its default initializer points it at this copy's
// own three vectors and not at the source's.
ProcedureDefinition::ProcedureDefinition(const ProcedureDefinition& other)
    : name(other.name), search(other.search), focus(other.focus), exposure(other.exposure) {}

namespace {

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf stops at 511 characters plus the terminator, so a longer label is cut short.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

std::string StepLabel(const ProcedureStep& step) {
    const double param = step.param[0];
    switch (step.id) {
        case STEP_SLEEP:
            return Printed("Sleep %.0fms", param);
        case STEP_BREAK:
            return "Break";
        case STEP_LOW_DOSE_MODE: {
            // The 0.001 lets a float just below a whole number count as that number: 2.9995 gives
            // trunc(3.0005) = 3, which is Exposure. Any mode other than 0 and 3, such as 1 or 5,
            // is labelled Focus.
            const double mode = std::trunc(param + 0.001);
            return mode == 0 ? "GoTo Search" : mode == 3 ? "GoTo Exposure" : "GoTo Focus";
        }
        case STEP_STOP_TV:
            return "Stop TV";
        case STEP_SET_DEFOCUS:
            return Printed("SetDefocus %.0fnm", param);
        case STEP_RESET_DEFOCUS:
            return "Reset Defocus";
        case STEP_TILT:
            return Printed("Tilt to %.0f degree", param);
        case STEP_CHANGE_PROCEDURE:
            // + 0.0: a number truncated to minus zero is labelled 00.
            return Printed("Change to Procedure #%02.0f", std::trunc(param + 0.0001) + 0.0);
        default:
            break;
    }
    // Any id of 1000 or more that the switch does not list, such as 1009, is labelled "Unknown
    // step 1009". A module step without a module gets an empty label.
    if (step.id >= kFirstSpecialStep) return Printed("Unknown step %04d", step.id);
    return step.module ? step.module->Name : "";
}
