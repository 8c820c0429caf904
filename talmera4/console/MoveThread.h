#pragma once

#include "platform/ui/Ribbon.h"
#include "platform/win/Thread.h"
#include "talmera4/core/ModuleContext.h"

// The stage-move thread and the ribbon commands that hand it moves. The frame starts the thread
// once it is created and ends it when it closes; the commands only write a request and wake it.

// Starts MoveThread on thread.
void StartMoveThread(ModuleContext& context, win::Thread& thread);
// Ends the thread without a further move and joins it.
void EndMoveThread(ModuleContext& context, win::Thread& thread);
// Binds the commands of the panels "Move Stage", "Stage Z Height", "Tilt Stage" and "Beam Shift",
// and the manual stage-to-screen calibration buttons.
void BindMoveCommands(ui::Ribbon& ribbon, ModuleContext& context);
