// Steps shared by the stage, hole, beam and series modules: TEM requests whose sets follow only a good get,
// one frame of the TV live view, the offset of a disc-shaped feature in a frame, and runs of other modules.
#pragma once

#include <cstdint>
#include <functional>

#include "protocol/TemMessage.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/ModuleContext.h"

// One frame of the live view into a 512 x 512 buffer; false when there is none.
using FrameGrabber = std::function<bool(uint8_t* frame)>;

// The value of a get command (AskTemValue); false (value untouched) when the request failed or the value is
// one no microscope holds.
bool TemGet(ModuleContext& context, int32_t command, double& value);
// A set command with its two values; false when the request failed.
bool TemSet(ModuleContext& context, int32_t command, double value1, double value2 = 0.0);
// A command whose failure the module reports: false when the request failed, with the Error line
// "<caller>: the TEM did not answer <what>." unless the close cut it (LogFailureUnlessCut).
bool SendTemCommand(ModuleContext& context, TemMessage& message, const char* caller, const char* what);

// True once the program's close has cut the TEM requests (CTemClient::Shutdown): a request that fails from
// then on is cut, which is no failure of the server.
bool TemCutByClose(const ModuleContext& context);
// The Error line of a module's step that failed, unless the close has cut the TEM requests: the step then
// failed on the cut, the run just ends, and the close's own line says that it cut the work.
void LogFailureUnlessCut(ModuleContext& context, const char* line);

// True while the TV camera module's live view runs.
bool LiveViewOn(const ModuleContext& context);
// The next frame shown by the live view (at most 3000 ms wait); false when the view is off or no frame came.
bool GrabLiveFrame(ModuleContext& context, uint8_t* frame);

// Where a disc of the radius sits in the central box x box of the frame: the correlation peak of the box
// with the disc, from the box centre, x to the right and y towards lower rows. box is even, at least 2.
PixelShift DiscOffset(const uint8_t* frame, int32_t box, double radius);

// Starts the module with the ID; when it refuses (or is not there) logs an Error naming both modules and
// returns false, so the caller never waits for a run that did not begin.
bool StartModule(ModuleContext& context, ModuleId id, const char* caller);
// Waits without limit for the end of a run that StartModule began.
void AwaitModule(ModuleContext& context, ModuleId id);
// StartModule, then AwaitModule.
bool RunModule(ModuleContext& context, ModuleId id, const char* caller);
