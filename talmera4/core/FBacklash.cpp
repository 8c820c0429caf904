/*
 * Start hands BacklashThread to StartWorker. The thread reads stage X and Y, then sends four XY
 * moves that trace a square and end on the start. For example, from (0, 0) with d = 1e-7 the moves
 * are (1e-7, 0), (1e-7, 1e-7), (0, 1e-7), (0, 0).
 */
#include "talmera4/core/FBacklash.h"

#include "protocol/TemMessage.h"
#include "talmera4/core/InstrumentSteps.h"

bool CFBacklash::Start() {
    return StartWorker([this] { BacklashThread(); });
}

void CFBacklash::BacklashThread() {
    double x = 0.0, y = 0.0;
    if (!TemGet(Context, TEM_GET_STAGE_X, x) || !TemGet(Context, TEM_GET_STAGE_Y, y)) {
        LogFailureUnlessCut(Context,
                            "Backlash: the stage position could not be read; the stage is not moved.");
        return;
    }
    const double d = kStepMetres;
    const double moves[4][2] = {{x + d, y}, {x + d, y + d}, {x, y + d}, {x, y}};
    for (const auto& move : moves) TemSet(Context, TEM_SET_STAGE_XY, move[0], move[1]);
}
