#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/ui/ComboBox.h"
#include "platform/ui/Dispatcher.h"
#include "platform/ui/Picture.h"
#include "platform/ui/PropertyGrid.h"
#include "platform/win/Event.h"
#include "talmera4/core/Log.h"
#include "talmera4/core/ModuleIds.h"

class CFunction;

// The moves handed to the stage-move thread: relative stage, Z and beam-shift moves that the commands add
// up until the thread takes them, and a tilt target that counts only when tilt is set.
struct MoveRequestData {
    double stageDX = 0.0;     // metres
    double stageDY = 0.0;     // metres
    double stageDZ = 0.0;     // metres
    double tiltTarget = 0.0;  // degrees, absolute
    double beamDX = 0.0;      // the TEM server's beam-shift unit
    double beamDY = 0.0;
    bool tilt = false;  // tiltTarget is to be set
};
class CCameraClient;
class CTemClient;

// What the function modules and console threads reach of the main frame: the log, the
// instrument clients, the module table, the other modules, the property pane's combo box and
// grid, the two picture windows, the user-interface thread and the flat-field switch. The frame
// fills it; a test fills only what its module uses.
struct ModuleContext {
    ILog* Log = &DiscardLog();  // the output window's Result, SettingChange and Error lists
    CCameraClient* Camera = nullptr;
    CTemClient* Tem = nullptr;

    // Indexed by module ID; cleared before the modules load, filled by each module's Init.
    CFunction* FunctionTable[kFunctionTableSize] = {};
    // Every module object by ID from its construction on (FunctionTable only after Init).
    CFunction* Modules[kModuleCount] = {};

    // The function property pane: combo box (control 101), grid (control 102) and the module the
    // grid shows.
    ui::ComboBox FunctionCombo;
    ui::PropertyGrid PropertyGrid;
    std::atomic<CFunction*> CurrentFunction{nullptr};

    ui::Picture ImageWindow;     // CImageWnd, left: TV live view and references
    ui::Picture SpectrumWindow;  // CFFTWnd, right: power spectra and displayed images

    ui::Dispatcher Dispatcher;  // the user-interface thread

    std::atomic<int> FlatFieldChecked{0};  // nonzero: acquired images are flat-field corrected

    // The stage-move thread's request, written by the commands and taken by the thread, each under
    // MoveRequestLock; MoveEvent wakes the thread, which loops while MoveThreadRunning is set.
    MoveRequestData MoveRequest;
    std::mutex MoveRequestLock;
    win::Event MoveEvent{win::EventReset::Auto};
    std::atomic<uint8_t> MoveThreadRunning{0};
    // Requests handed to the thread (counted under MoveRequestLock) and how many of them it has carried
    // out: equal when no move is pending or under way.
    std::atomic<uint64_t> MovesRequested{0};
    std::atomic<uint64_t> MovesCarriedOut{0};

    // Held by the EM and TV camera modules around their Start checks, so the two never run at once.
    std::mutex CameraStartLock;

    // Another module by ID and class, e.g. ModuleAt<CFEMCam>(ModuleEMCam); null when not built.
    template <class Module>
    Module* ModuleAt(ModuleId id) const {
        return static_cast<Module*>(Modules[id]);
    }
    void ClearFunctionTable();
};
