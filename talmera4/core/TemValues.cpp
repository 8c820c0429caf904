/*
 * Checks TEM get-command answers against a per-command range table before a value is used.
 * AskTemValue finds the command's entry, sends the command through the context's TEM client, reads
 * the reply field the entry names, and rejects values that are not finite or lie out of range.
 * ReadTemValue wraps it for module steps and logs failed requests. A command missing from the
 * table counts as failed and is never sent.
 */
#include "talmera4/core/TemValues.h"

#include <cmath>

#include "talmera4/core/TemClient.h"

namespace {

// Which reply field carries a quantity's value.
enum class Field { Value1, IntValue, ShortValue };

struct TemQuantity {
    int32_t command;
    const char* name;
    Field field;
    double lowest, highest;  // inclusive
};

// Far beyond what the server's own units can mean, yet far short of a number that breaks a move's sum.
constexpr double kServerUnitsLimit = 1e9;

// What a transmission electron microscope can hold: a stage travels about a millimetre each way and tilts
// less than a right angle, the focus spans no more than a millimetre, high tension lies between tens and a
// few thousand kV.
constexpr TemQuantity kQuantities[] = {
    {TEM_GET_STAGE_X, "stage X (m)", Field::Value1, -2e-3, 2e-3},
    {TEM_GET_STAGE_Y, "stage Y (m)", Field::Value1, -2e-3, 2e-3},
    {TEM_GET_STAGE_Z, "stage Z (m)", Field::Value1, -1e-3, 1e-3},
    {TEM_GET_STAGE_ALPHA, "stage tilt (degrees)", Field::Value1, -90.0, 90.0},
    {TEM_GET_MAG, "magnification", Field::IntValue, 1.0, 1e8},
    {TEM_GET_DEFOCUS, "defocus (m)", Field::Value1, -1e-3, 1e-3},
    {TEM_GET_SPOT, "spot size", Field::ShortValue, 0.0, 100.0},
    {TEM_GET_INTENSITY, "intensity", Field::Value1, -kServerUnitsLimit, kServerUnitsLimit},
    {TEM_GET_HT, "high tension (kV)", Field::ShortValue, 10.0, 3000.0},
    {TEM_GET_BEAM_SHIFT_X, "beam shift X", Field::Value1, -kServerUnitsLimit, kServerUnitsLimit},
    {TEM_GET_BEAM_SHIFT_Y, "beam shift Y", Field::Value1, -kServerUnitsLimit, kServerUnitsLimit},
    {TEM_GET_DIFF_BEAM_SHIFT_X, "diffraction-beam shift X", Field::Value1, -kServerUnitsLimit,
     kServerUnitsLimit},
    {TEM_GET_DIFF_BEAM_SHIFT_Y, "diffraction-beam shift Y", Field::Value1, -kServerUnitsLimit,
     kServerUnitsLimit},
};

// Linear search over the table; the first entry with the command is returned, nullptr when none
// has it.
const TemQuantity* QuantityOf(int32_t command) {
    for (const TemQuantity& quantity : kQuantities) {
        if (quantity.command == command) return &quantity;
    }
    return nullptr;
}

double FieldValue(const TemMessage& reply, Field field) {
    switch (field) {
        case Field::IntValue:
            return reply.intValue;
        case Field::ShortValue:
            return reply.shortValue;
        // Value1 falls through to the shared return below, as does any value outside the three
        // enumerators.
        case Field::Value1:
            break;
    }
    return reply.value1;
}

}  // namespace

bool TemValueUsable(int32_t command, double value) {
    const TemQuantity* quantity = QuantityOf(command);
    // Bounds are inclusive and isfinite rejects NaN and infinities first. A stage tilt of 90
    // passes, while 90.5 or an infinite intensity fails.
    return quantity != nullptr && std::isfinite(value) && value >= quantity->lowest &&
           value <= quantity->highest;
}

TemAnswer AskTemValue(ModuleContext& context, int32_t command, double& value) {
    const TemQuantity* quantity = QuantityOf(command);
    // With no TEM client or an unknown command, nothing is sent.
    if (context.Tem == nullptr || quantity == nullptr) return TemAnswer::Failed;
    TemMessage message;
    message.command = command;
    // Only Answered goes on to read the value. Cut is passed up separately so callers can stay
    // silent about it, and any other reply counts as Failed.
    switch (context.Tem->Command(message)) {
        case InstrumentReply::Answered:
            break;
        case InstrumentReply::Cut:
            return TemAnswer::Cut;
        default:
            return TemAnswer::Failed;
    }
    const double answer = FieldValue(message, quantity->field);
    if (!TemValueUsable(command, answer)) {
        context.Log->LogErrorF(
            "The TEM server answered %s = %g, which no microscope holds (%g to %g). The value is not used.",
            quantity->name, answer, quantity->lowest, quantity->highest);
        return TemAnswer::Unusable;
    }
    // value is written only here, so on every other answer the caller's variable keeps what it
    // held.
    value = answer;
    return TemAnswer::Value;
}

std::optional<double> ReadTemValue(ModuleContext& context, int32_t command, const char* caller,
                                   const char* what) {
    double value = 0.0;
    const TemAnswer answer = AskTemValue(context, command, value);
    // Only Failed is logged here: Cut is no fault, and Unusable was already logged by AskTemValue.
    if (answer == TemAnswer::Failed) context.Log->LogErrorF("%s: the TEM did not answer %s.", caller, what);
    if (answer != TemAnswer::Value) return std::nullopt;
    return value;
}
