#include <chrono>
#include <cmath>
#include <optional>
#include <string>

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

// The steps that correct, show and save the current image.
bool FinishesImage(const ProcedureStep& step) {
    return step.id == ModuleFlatField || step.id == ModuleShowImage || step.id == ModuleSaveImage;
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
    std::optional<std::string> failure;
    // A stop request the live view left before this run is not this run's.
    TakeStopRequest(context_.FunctionTable[ModuleTVCam]);
    while (procedure->running && !failure) {
        const auto passStart = std::chrono::steady_clock::now();
        message.command = TEM_GET_LOW_DOSE_MODE;
        const InstrumentReply reply = context_.Tem->Command(message);
        if (reply != InstrumentReply::Answered) {
            // A query cut by the program's close ends the procedure as a stop does.
            if (reply != InstrumentReply::Cut) {
                context_.Log->LogError("TEM Server returns an error. The automation is stoped.");
                failure = "the TEM server did not answer the low-dose-mode query.";
            }
            break;
        }
        if (const auto modeList = ListOfMode(message.mode)) {
            list = modeList;
        } else if (!list && !unknownModeLogged) {
            context_.Log->LogErrorF(
                "The low-dose mode %d has no step list. No step is run until the mode is 0-3.", message.mode);
            unknownModeLogged = true;
        }
        bool imageToSave = false;  // an exposure of this pass not saved yet
        if (list) {
            // The lists of a procedure do not change while its thread lives; only the enabled flags do.
            const auto& steps = procedure->Steps(*list);
            for (size_t i = 0; i < steps.size() && !failure; ++i) {
                // A close that came while this pass's exposure was taken (not while paused) lets the steps
                // that correct, show and save it run; no other step runs once the procedure is ending.
                const bool finishing = !procedure->running;
                if (finishing && !(closing_ && !closedWhilePaused_ && imageToSave)) break;
                const ProcedureStep& step = steps[i];
                if (!step.enabled || (finishing && !FinishesImage(step))) continue;
                const bool did = step.id >= kFirstSpecialStep
                                     ? RunSpecialStep(*procedure, step, *list, i, message)
                                     : RunModuleStep(*procedure, step, failure);
                if (did && step.id == ModuleEMCam) imageToSave = true;
                if (did && step.id == ModuleSaveImage) imageToSave = false;
                // A failed live view ends the procedure whichever module was stepped.
                if (const auto tv = TakeStopRequest(context_.FunctionTable[ModuleTVCam])) {
                    procedure->running = 0;
                    if (!tv->empty()) failure = *tv;
                }
                if (procedure->running) AwaitResume();
            }
        }
        // A pass lasts at least kIdlePassMs: one that did nothing, or only instant steps, waits out the rest,
        // whatever the load; Stop ends the wait.
        const auto left =
            std::chrono::milliseconds(kIdlePassMs) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - passStart);
        if (left.count() > 0 && procedure->running && !failure) {
            stopSleep_.Sleep(static_cast<uint32_t>(left.count()));
        }
    }
    procedure->running = 0;
    if (failure) {
        StopForFailure(*procedure, *failure);
    } else {
        context_.Log->LogResult("Procedure has finished.");
    }
}

void CAutomation::StopForFailure(ProcedureDefinition& procedure, const std::string& reason) {
    context_.Log->LogErrorF("\"%s\" has stopped after a failure: %s", procedure.name.c_str(), reason.c_str());
    if (OnFailure) OnFailure();
}

bool CAutomation::RunModuleStep(ProcedureDefinition& procedure, const ProcedureStep& step,
                                std::optional<std::string>& failure) {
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
        // Stop leaves the wait; the close waits on for an exposure (its requests are bounded) and for the
        // steps that correct, show and save it, so that they follow one another as usual.
        const bool finishesExposure = step.id == ModuleEMCam || FinishesImage(step);
        while (!module->DoneEvent.Wait(kWaitSliceMs)) {
            if (!procedure.running && !(closing_ && finishesExposure)) return true;
        }
    }
    if (module->DelayMs > 0) stopSleep_.Sleep(static_cast<uint32_t>(module->DelayMs));
    if (const auto stop = TakeStopRequest(module)) {
        procedure.running = 0;
        if (!stop->empty()) failure = *stop;
    }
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
            tv->RequestStop();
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

std::optional<std::string> CAutomation::TakeStopRequest(CFunction* module) {
    if (module == nullptr || module->StopProcedure.exchange(0) == 0) return std::nullopt;
    return module->TakeStopFailure();
}
