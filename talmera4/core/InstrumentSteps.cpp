/*
 * Wraps the context's TEM client, module tables and image helpers into the short steps that
 * modules chain together. TemSet sends straight to the client with no log, while SendTemCommand
 * and LogFailureUnlessCut ask TemCutByClose first, so a request cut by the program's close leaves
 * no Error line. Frames come from the TV camera module found in Modules; module runs go through
 * FunctionTable.
 */
#include "talmera4/core/InstrumentSteps.h"

#include <vector>

#include "talmera4/core/FTVCam.h"
#include "talmera4/core/Function.h"
#include "talmera4/core/TemClient.h"
#include "talmera4/core/TemValues.h"

bool TemGet(ModuleContext& context, int32_t command, double& value) {
    // Only a TemAnswer::Value reply counts as success.
    return AskTemValue(context, command, value) == TemAnswer::Value;
}

bool TemSet(ModuleContext& context, int32_t command, double value1, double value2) {
    if (context.Tem == nullptr) return false;
    TemMessage message;
    message.command = command;
    message.value1 = value1;
    message.value2 = value2;
    return context.Tem->SendCommand(message);
}

bool SendTemCommand(ModuleContext& context, TemMessage& message, const char* caller, const char* what) {
    if (context.Tem != nullptr && context.Tem->SendCommand(message)) return true;
    if (!TemCutByClose(context)) context.Log->LogErrorF("%s: the TEM did not answer %s.", caller, what);
    return false;
}

bool TemCutByClose(const ModuleContext& context) {
    return context.Tem != nullptr && context.Tem->IsShutDown();
}

void LogFailureUnlessCut(ModuleContext& context, const char* line) {
    if (!TemCutByClose(context)) context.Log->LogError(line);
}

bool LiveViewOn(const ModuleContext& context) {
    const CFunction* tv = context.Modules[ModuleTVCam];
    // Reads Modules rather than FunctionTable, so the check works before that module's Init has
    // run.
    return tv != nullptr && tv->IsRunning != 0;
}

bool GrabLiveFrame(ModuleContext& context, uint8_t* frame) {
    auto* tv = context.ModuleAt<CFTVCam>(ModuleTVCam);
    return tv != nullptr && tv->GrabTVFrame(frame);
}

PixelShift DiscOffset(const uint8_t* frame, int32_t box, double radius) {
    std::vector<double> image(PaddedSize(box)), disc(PaddedSize(box));
    CopyTVBox(frame, image.data(), box);
    MakeDiscMask(disc.data(), box, radius);
    CrossCorrelate(image.data(), disc.data(), box);
    PixelShift offset;
    FindPeak(image.data(), box, offset.x, offset.y);
    return offset;
}

bool StartModule(ModuleContext& context, ModuleId id, const char* caller) {
    CFunction* module = context.FunctionTable[id];
    if (module != nullptr && module->Start()) return true;
    // The caller's name appears twice, as the module that failed to start the other and as the one
    // that ends.
    context.Log->LogErrorF(" \" %s \" couldn't start \" %s \"; \" %s \" is ended.", caller, kModules[id].name,
                           caller);
    return false;
}

void AwaitModule(ModuleContext& context, ModuleId id) {
    // Dereferences the entry without a check: call it only after StartModule returned true for
    // this ID, otherwise the wait has no run to end it.
    context.FunctionTable[id]->DoneEvent.Wait(win::kInfinite);
}

bool RunModule(ModuleContext& context, ModuleId id, const char* caller) {
    if (!StartModule(context, id, caller)) return false;
    AwaitModule(context, id);
    return true;
}
