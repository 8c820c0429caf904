#pragma once

#include "platform/ui/Ribbon.h"
#include "platform/win/Thread.h"
#include "talmera4/core/ModuleContext.h"

// The stage-move thread and the ribbon commands that hand it moves. The frame starts the thread
// once it is created and ends it when it closes; the commands only add to the request and wake it.
// Each wake-up takes the whole request and carries out every kind of move in it, in this order:
// stage X and Y, stage Z, beam shift, tilt.

// Clears the request, marks the thread running and starts MoveThread on thread; does nothing while
// it runs already.
void StartMoveThread(ModuleContext& context, win::Thread& thread);
// Ends the thread and joins it. A kind of move under way is finished; nothing further is sent.
void EndMoveThread(ModuleContext& context, win::Thread& thread);
// Binds the commands of the panels "Move Stage", "Stage Z Height", "Tilt Stage" and "Beam Shift",
// and the manual stage-to-screen calibration buttons.
void BindMoveCommands(ui::Ribbon& ribbon, ModuleContext& context);

// Adds the relative moves to the pending request, sets its tilt target when move.tilt is set, and
// wakes the thread. A value that is not a finite number is refused with an Error line (false).
bool RequestMove(ModuleContext& context, const MoveRequestData& move);
// A move has been requested that the running thread has not yet carried out.
bool MovesPending(const ModuleContext& context);
