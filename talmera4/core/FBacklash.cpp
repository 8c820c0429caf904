#include "talmera4/core/FBacklash.h"

#include "talmera4/core/TemClient.h"

bool CFBacklash::Start() {
    return StartWorker([this] { BacklashThread(); });
}

void CFBacklash::BacklashThread() {
    CTemClient* tem = Context.Tem;
    TemMessage x, y;
    x.command = TEM_GET_STAGE_X;
    y.command = TEM_GET_STAGE_Y;
    if (tem == nullptr || !tem->SendCommand(x) || !tem->SendCommand(y)) {
        Context.Log->LogError("Backlash: the stage position could not be read; the stage is not moved.");
        return;
    }
    const double d = kStepMetres;
    const double moves[4][2] = {{x.value1 + d, y.value1},
                                {x.value1 + d, y.value1 + d},
                                {x.value1, y.value1 + d},
                                {x.value1, y.value1}};
    for (const auto& move : moves) {
        TemMessage set;
        set.command = TEM_SET_STAGE_XY;
        set.value1 = move[0];
        set.value2 = move[1];
        tem->SendCommand(set);
    }
}
