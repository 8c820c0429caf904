#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/Thread.h"

class CFunction;

// Ids of the special steps of a procedure; ids below 1000 are module steps.
enum ProcedureStepId : int32_t {
    STEP_SLEEP = 1001,
    STEP_BREAK = 1002,
    STEP_LOW_DOSE_MODE = 1003,
    STEP_STOP_TV = 1004,
    STEP_SET_DEFOCUS = 1005,
    STEP_RESET_DEFOCUS = 1006,
    STEP_TILT = 1007,
    STEP_CHANGE_PROCEDURE = 1008,
};
inline constexpr int32_t kFirstSpecialStep = 1000;

// One step of a procedure, copied by value.
struct ProcedureStep {
    static constexpr int kParams = 10;

    ProcedureStep() = default;
    ProcedureStep(const ProcedureStep& other);
    ProcedureStep& operator=(const ProcedureStep& other);

    int32_t id = 0;    // 0-999: the module ID of a module step; 1001-1008: a special step
    uint8_t wait = 0;  // nonzero: wait for the module's done-event after starting it
    // Zero: the step is skipped. The procedure pane writes it while the procedure thread reads it.
    std::atomic<uint8_t> enabled{0};
    CFunction* module = nullptr;  // a module step's module; null for special steps and ids without one
    float param[kParams] = {};    // only param[0] is used
};

// The three step lists of a procedure, one per low-dose mode.
enum StepListIndex { StepListSearch = 0, StepListFocus = 1, StepListExposure = 2 };
inline constexpr int kStepLists = 3;

struct StepListInfo {
    char letter;       // the first character of its step lines in the procedure file
    const char* name;  // its top item in the procedure pane's tree
    int64_t itemData;  // the top item's data; its steps have itemData + 1 + index
};
inline constexpr StepListInfo kStepListInfo[kStepLists] = {
    {'S', "Search", 0},
    {'F', "Focus", 1000},
    {'E', "Exposure", 2000},
};

// One named procedure. A copy takes the name and the steps; it is idle and has no thread.
struct ProcedureDefinition {
    ProcedureDefinition() = default;
    ProcedureDefinition(const ProcedureDefinition& other);
    ProcedureDefinition& operator=(const ProcedureDefinition&) = delete;

    std::vector<ProcedureStep>& Steps(int list) { return *lists[list]; }
    const std::vector<ProcedureStep>& Steps(int list) const { return *lists[list]; }

    std::atomic<uint8_t> running{0};  // nonzero while its procedure thread is to go on
    std::string name;                 // at most 255 characters
    std::vector<ProcedureStep> search;
    std::vector<ProcedureStep> focus;
    std::vector<ProcedureStep> exposure;
    win::Thread thread;  // its procedure thread

private:
    std::array<std::vector<ProcedureStep>*, kStepLists> lists{&search, &focus, &exposure};
};

// The procedure pane's label of a step: the module's name, or the special step's text.
std::string StepLabel(const ProcedureStep& step);
