#include "talmera4/console/MoveThread.h"

// The thread and its commands are not there yet: starting and ending are no-ops and no command is
// bound, so the move buttons stay disabled.
void StartMoveThread(ModuleContext&, win::Thread&) {}

void EndMoveThread(ModuleContext&, win::Thread&) {}

void BindMoveCommands(ui::Ribbon&, ModuleContext&) {}
