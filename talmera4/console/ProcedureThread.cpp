#include <cmath>
#include <optional>

#include "talmera4/console/Automation.h"
#include "talmera4/core/CommandBounds.h"
#include "talmera4/core/Function.h"
#include "talmera4/core/TemClient.h"

namespace {

// The step list of a low-dose mode: 0 Search, 1 and 2 Focus, 3 Exposure; nothing for any other mode.
std::optional<int> ListOfMode(int32_t mode) {
    switch (mode) {
        case 0:
            return StepListSearch;
        case 1:
        case 2:
            return StepListFocus;
        case 3:
            return StepListExposure;
        default:
            return std::nullopt;
    }
}

// A parameter a step may use: finite and, truncated, an int32.
bool UsableParam(double param) {
    return std::isfinite(param) && std::fabs(param) < 2147483647.0;
}

// Why a step may not send its usable parameter, as the ribbon's commands may not; null when it may.
const char* ParamRefusal(int32_t id, double param) {
    if (id == STEP_TILT && !TiltAllowed(param)) return "the stage tilts only within 70 degrees";
    if (id == STEP_LOW_DOSE_MODE && !LowDoseModeExists(static_cast<int32_t>(std::trunc(param + 0.001))))
        return "the low-dose modes are 0 to 3";
    return nullptr;
}

}  // namespace

void CAutomation::ProcedureThread(ProcedureDefinition* procedure) {
    TemMessage message;
    std::optional<int> list;
    bool unknownModeLogged = false;
    // A stop request the live view left before this run is not this run's.
    TakeTvStopRequest();
    while (procedure->running) {
        message.command = TEM_GET_LOW_DOSE_MODE;
        if (!context_.Tem->SendCommand(message)) {
            context_.Log->LogError("TEM Server returns an error. The automation is stoped.");
            break;
        }
        if (const auto modeList = ListOfMode(message.mode)) {
            list = modeList;
        } else if (!list && !unknownModeLogged) {
            context_.Log->LogErrorF(
                "The low-dose mode %d has no step list. No step is run until the mode is 0-3.", message.mode);
            unknownModeLogged = true;
        }
        // A pass whose steps all did nothing (none enabled, every module busy) waits before the next one.
        bool acted = false;
        if (list) {
            // The lists of a procedure do not change while its thread lives; only the enabled flags do.
            const auto& steps = procedure->Steps(*list);
            for (size_t i = 0; i < steps.size() && procedure->running; ++i) {
                const ProcedureStep& step = steps[i];
                if (!step.enabled) continue;
                const bool did = step.id >= kFirstSpecialStep
                                     ? RunSpecialStep(*procedure, step, *list, i, message)
                                     : RunModuleStep(*procedure, step);
                acted = acted || did;
                // A failed live view ends the procedure whichever module was stepped.
                if (TakeTvStopRequest()) procedure->running = 0;
                if (procedure->running) AwaitResume();
            }
        }
        if (!acted && procedure->running) stopSleep_.Sleep(kIdlePassMs);
    }
    procedure->running = 0;
    context_.Log->LogResult("Procedure has finished.");
}

bool CAutomation::RunModuleStep(ProcedureDefinition& procedure, const ProcedureStep& step) {
    CFunction* module = step.module;
    if (!module) return false;
    if (!module->Start()) {
        // A step the procedure waits for is one whose result the next steps use.
        if (step.wait) {
            context_.Log->LogErrorF("\"%s\" %s. The step is skipped.", module->Name,
                                    module->IsRunning ? "is still running" : "refused to start");
        }
        return false;
    }
    if (step.wait) {
        while (!module->DoneEvent.Wait(kWaitSliceMs)) {
            if (!procedure.running) return true;
        }
    }
    if (module->DelayMs > 0) stopSleep_.Sleep(static_cast<uint32_t>(module->DelayMs));
    if (module->StopProcedure.exchange(0)) procedure.running = 0;
    return true;
}

bool CAutomation::RunSpecialStep(ProcedureDefinition& procedure, const ProcedureStep& step, int list,
                                 size_t index, TemMessage& message) {
    const double param = step.param[0];
    const bool usesParam = step.id == STEP_SLEEP || step.id == STEP_LOW_DOSE_MODE ||
                           step.id == STEP_SET_DEFOCUS || step.id == STEP_TILT ||
                           step.id == STEP_CHANGE_PROCEDURE;
    if (usesParam && !UsableParam(param)) {
        context_.Log->LogErrorF(
            "\"%s\" (step %zu of %s) has the parameter %g, which cannot be used. It is skipped.",
            StepLabel(step).c_str(), index + 1, kStepListInfo[list].name, param);
        return false;
    }
    if (const char* refusal = usesParam ? ParamRefusal(step.id, param) : nullptr) {
        context_.Log->LogErrorF("\"%s\" (step %zu of %s) has the parameter %g: %s. It is skipped.",
                                StepLabel(step).c_str(), index + 1, kStepListInfo[list].name, param, refusal);
        return false;
    }
    switch (step.id) {
        case STEP_SLEEP:
            if (param < 1.0) return false;
            stopSleep_.Sleep(static_cast<uint32_t>(std::trunc(param)));
            break;
        case STEP_BREAK:
            procedure.running = 0;
            break;
        case STEP_LOW_DOSE_MODE:
            message.mode = static_cast<int32_t>(std::trunc(param + 0.001));
            message.command = TEM_SET_LOW_DOSE_MODE;
            context_.Tem->SendCommand(message);
            break;
        case STEP_STOP_TV: {
            CFunction* tv = context_.FunctionTable[ModuleTVCam];
            if (tv == nullptr || !tv->IsRunning) return false;
            tv->IsRunning = 0;
            break;
        }
        case STEP_SET_DEFOCUS:
            message.value1 = -param / 1e9;
            message.flag = 0;
            message.command = TEM_SET_DEFOCUS;
            context_.Tem->SendCommand(message);
            break;
        case STEP_RESET_DEFOCUS:
            message.command = TEM_RESET_DEFOCUS;
            context_.Tem->SendCommand(message);
            break;
        case STEP_TILT:
            message.value1 = param;
            message.command = TEM_SET_STAGE_ALPHA;
            context_.Tem->SendCommand(message);
            break;
        case STEP_CHANGE_PROCEDURE: {
            // Posted, not sent: the user-interface thread may be waiting for this thread to end.
            const int entry = static_cast<int>(std::trunc(param + 0.001));
            context_.Dispatcher.Post([this, alive = alive_, entry] {
                if (!*alive) return;
                Pane.Combo.SetCurSel(entry);
                Pane.Combo.NotifySelectionChange();
            });
            break;
        }
        default:
            return false;
    }
    return true;
}

void CAutomation::AwaitResume() {
    awaitingResume_ = true;
    PauseEvent.Wait();
    awaitingResume_ = false;
}

bool CAutomation::TakeTvStopRequest() {
    CFunction* tv = context_.FunctionTable[ModuleTVCam];
    return tv && tv->StopProcedure.exchange(0) != 0;
}
