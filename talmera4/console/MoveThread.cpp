#include "talmera4/console/MoveThread.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/win/MessageBox.h"
#include "protocol/TemMessage.h"
#include "talmera4/console/RibbonEdits.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/CommandBounds.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/InstrumentSteps.h"

namespace {

constexpr double kMinMove = 1e-10;      // a relative move below this is no move
constexpr double kTiltTolerance = 0.1;  // degrees; a closer tilt is not set
constexpr double kNmPerMetre = 1e9;

bool Counts(double move) {
    return std::fabs(move) >= kMinMove;
}

// The whole request, and in counted the number of requests it sums up.
MoveRequestData TakeMoveRequest(ModuleContext& context, uint64_t& counted) {
    std::lock_guard lock(context.MoveRequestLock);
    counted = context.MovesRequested;
    return std::exchange(context.MoveRequest, MoveRequestData{});
}

// A request cut by the program's close is no failed command: the move just ends.
void LogFailedCommand(ModuleContext& context, const char* what, int32_t command) {
    if (TemCutByClose(context)) return;
    context.Log->LogErrorF("Failed to %s: TEM command %d failed.", what, command);
}

struct Axis {
    int32_t get;  // the command that reads the axis
    double move;
};

// One kind of relative move of one or two axes: reads each with its get command, adds its move and sets
// the sums with the set command. Nothing is set after a failed get or when a sum is not a finite number.
template <size_t N>
void MoveBy(ModuleContext& context, const char* what, int32_t set, const Axis (&axes)[N]) {
    static_assert(N == 1 || N == 2);
    double values[2] = {};
    for (size_t i = 0; i < N; ++i) {
        double current = 0.0;
        if (!TemGet(context, axes[i].get, current)) {
            LogFailedCommand(context, what, axes[i].get);
            return;
        }
        values[i] = current + axes[i].move;
    }
    if (!std::isfinite(values[0]) || !std::isfinite(values[1])) {
        context.Log->LogErrorF("Failed to %s: the new position is not a finite number.", what);
        return;
    }
    if (!TemSet(context, set, values[0], values[1])) LogFailedCommand(context, what, set);
}

void TiltTo(ModuleContext& context, double target) {
    constexpr const char* kWhat = "tilt the stage";
    double angle = 0.0;
    if (!TemGet(context, TEM_GET_STAGE_ALPHA, angle)) {
        LogFailedCommand(context, kWhat, TEM_GET_STAGE_ALPHA);
        return;
    }
    if (std::fabs(angle - target) > kTiltTolerance && !TemSet(context, TEM_SET_STAGE_ALPHA, target)) {
        LogFailedCommand(context, kWhat, TEM_SET_STAGE_ALPHA);
    }
}

// Every kind of move in the request, while the thread is to run on.
void CarryOut(ModuleContext& context, const MoveRequestData& r) {
    const auto goOn = [&context] { return context.MoveThreadRunning != 0; };
    if (goOn() && (Counts(r.stageDX) || Counts(r.stageDY))) {
        MoveBy(context, "move the stage", TEM_SET_STAGE_XY,
               {{TEM_GET_STAGE_X, r.stageDX}, {TEM_GET_STAGE_Y, r.stageDY}});
    }
    if (goOn() && Counts(r.stageDZ)) {
        MoveBy(context, "move the stage in Z", TEM_SET_STAGE_Z, {{TEM_GET_STAGE_Z, r.stageDZ}});
    }
    if (goOn() && (Counts(r.beamDX) || Counts(r.beamDY))) {
        MoveBy(context, "shift the beam", TEM_SET_BEAM_SHIFT,
               {{TEM_GET_BEAM_SHIFT_X, r.beamDX}, {TEM_GET_BEAM_SHIFT_Y, r.beamDY}});
    }
    if (goOn() && r.tilt) TiltTo(context, r.tiltTarget);
}

void MoveThread(ModuleContext& context) {
    for (;;) {
        context.MoveEvent.Wait();
        if (!context.MoveThreadRunning) return;
        uint64_t counted = 0;
        CarryOut(context, TakeMoveRequest(context, counted));
        context.MovesCarriedOut = counted;
    }
}

// A command that moves by a step along one field of the request: the step in nm from an edit, or the
// link stage's Distance for the manual calibration's moves.
struct StepCommand {
    int id;
    int stepEdit;  // 0: the link stage's Distance
    double MoveRequestData::*field;
    double sign;
};

constexpr StepCommand kStepCommands[] = {
    {ID_RIBFUNC_STAGEL, ID_RIBFUNC_STAGEMOVESTEP, &MoveRequestData::stageDX, -1.0},
    {ID_RIBFUNC_STAGER, ID_RIBFUNC_STAGEMOVESTEP, &MoveRequestData::stageDX, +1.0},
    {ID_RIBFUNC_STAGEU, ID_RIBFUNC_STAGEMOVESTEP, &MoveRequestData::stageDY, +1.0},
    {ID_RIBFUNC_STAGED, ID_RIBFUNC_STAGEMOVESTEP, &MoveRequestData::stageDY, -1.0},
    {ID_RIBFUNC_STAGEZUP, ID_RIBFUNC_STAGEZSTEP, &MoveRequestData::stageDZ, +1.0},
    {ID_RIBFUNC_STAGEZDOWN, ID_RIBFUNC_STAGEZSTEP, &MoveRequestData::stageDZ, -1.0},
    {ID_RIBFUNC_BEAML, ID_RIBFUNC_BEAMSTEP, &MoveRequestData::beamDX, -1.0},
    {ID_RIBFUNC_BEAMR, ID_RIBFUNC_BEAMSTEP, &MoveRequestData::beamDX, +1.0},
    {ID_RIBFUNC_BEAMU, ID_RIBFUNC_BEAMSTEP, &MoveRequestData::beamDY, +1.0},
    {ID_RIBFUNC_BEAMD, ID_RIBFUNC_BEAMSTEP, &MoveRequestData::beamDY, -1.0},
    {ID_RIBCAL_TOSCREENMX, 0, &MoveRequestData::stageDX, +1.0},
    {ID_RIBCAL_TOSCREENMY, 0, &MoveRequestData::stageDY, +1.0},
    {ID_RIBCAL_TOSCREENRX, 0, &MoveRequestData::stageDX, -1.0},
    {ID_RIBCAL_TOSCREENRY, 0, &MoveRequestData::stageDY, -1.0},
};

// The step edits and the largest step each may give: a step beyond the whole travel cannot be meant.
struct StepEdit {
    int id;
    const char* panel;
    double limitNm;
};

constexpr StepEdit kStepEdits[] = {
    {ID_RIBFUNC_STAGEMOVESTEP, "Move Stage", 2e6},     // X and Y travel from -1 mm to +1 mm
    {ID_RIBFUNC_STAGEZSTEP, "Stage Z Height", 7.5e5},  // Z travel from -0.375 mm to +0.375 mm
    {ID_RIBFUNC_BEAMSTEP, "Beam Shift", 2e6},          // as far as the stage's
};

std::optional<double> ReadStep(const ui::Ribbon& ribbon, ModuleContext& context, int id) {
    const std::optional<float> step = ReadEditValue(ribbon, id, *context.Log);
    if (!step) return std::nullopt;
    for (const StepEdit& edit : kStepEdits) {
        if (edit.id == id && std::fabs(*step) > edit.limitNm) {
            context.Log->LogErrorF("The edit %d of \"%s\" holds %g, beyond the range of %g. Nothing is sent.",
                                   id, edit.panel, static_cast<double>(*step), edit.limitNm);
            return std::nullopt;
        }
    }
    return *step;
}

std::optional<double> StepNm(const ui::Ribbon& ribbon, ModuleContext& context, int stepEdit) {
    if (stepEdit != 0) return ReadStep(ribbon, context, stepEdit);
    const auto* link = context.ModuleAt<CFLinkStage>(ModuleLinkStage);
    if (link == nullptr) return std::nullopt;
    return link->Distance.load();
}

MoveRequestData Tilt(double target) {
    MoveRequestData move;
    move.tiltTarget = target;
    move.tilt = true;
    return move;
}

}  // namespace

bool RequestMove(ModuleContext& context, const MoveRequestData& move) {
    const double values[] = {move.stageDX,    move.stageDY, move.stageDZ,
                             move.tiltTarget, move.beamDX,  move.beamDY};
    if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) {
        context.Log->LogError("A move by a value that is not a finite number is not sent.");
        return false;
    }
    {
        std::lock_guard lock(context.MoveRequestLock);
        MoveRequestData& request = context.MoveRequest;
        request.stageDX += move.stageDX;
        request.stageDY += move.stageDY;
        request.stageDZ += move.stageDZ;
        request.beamDX += move.beamDX;
        request.beamDY += move.beamDY;
        if (move.tilt) {
            request.tiltTarget = move.tiltTarget;
            request.tilt = true;
        }
        ++context.MovesRequested;
    }
    context.MoveEvent.Set();
    return true;
}

bool MovesPending(const ModuleContext& context) {
    return context.MoveThreadRunning && context.MovesCarriedOut != context.MovesRequested;
}

void StartMoveThread(ModuleContext& context, win::Thread& thread) {
    if (context.MoveThreadRunning) return;
    {
        std::lock_guard lock(context.MoveRequestLock);
        context.MoveRequest = {};
        context.MovesCarriedOut = context.MovesRequested.load();
    }
    context.MoveEvent.Reset();
    context.MoveThreadRunning = 1;
    if (!thread.Start([&context] { MoveThread(context); })) {
        context.MoveThreadRunning = 0;
        context.Log->LogError("The stage-move thread could not be started.");
    }
}

void EndMoveThread(ModuleContext& context, win::Thread& thread) {
    context.MoveThreadRunning = 0;
    context.MoveEvent.Set();
    thread.Join();
}

void BindMoveCommands(ui::Ribbon& ribbon, ModuleContext& context) {
    for (const StepCommand& command : kStepCommands) {
        ribbon.OnCommand(command.id, [&ribbon, &context, command] {
            const std::optional<double> step = StepNm(ribbon, context, command.stepEdit);
            if (!step) return;
            MoveRequestData move;
            move.*command.field = command.sign * *step / kNmPerMetre;
            RequestMove(context, move);
        });
    }
    ribbon.OnCommand(ID_RIBFUNC_STAGETILT, [&ribbon, &context] {
        const std::optional<float> angle = ReadEditValue(ribbon, ID_RIBFUNC_STAGETILTANGLE, *context.Log);
        if (!angle) return;
        if (!TiltAllowed(*angle)) {
            win::MessageBox("You can NOT tilt more than 70 degree.");
            return;
        }
        RequestMove(context, Tilt(*angle));
    });
    ribbon.OnCommand(ID_RIBFUNC_STAGETILTRESET, [&context] { RequestMove(context, Tilt(0.0)); });
    ribbon.OnCommand(ID_RIBCAL_TOSCREENMANUAL, [&context] {
        auto* link = context.ModuleAt<CFLinkStage>(ModuleLinkStage);
        if (link == nullptr) return;
        link->ManualStep = 1;
        context.Log->LogResult("Start manual calibration. Calibrate X axis first.");
    });
}
