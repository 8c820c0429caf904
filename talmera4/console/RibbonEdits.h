#pragma once

#include <optional>

#include "platform/ui/Ribbon.h"
#include "talmera4/core/Log.h"

// The value of the ribbon edit with this id (the first element with the id) as a 32-bit float, read
// as C's atof reads it: leading blanks skipped, the longest number at the start taken, in the C
// locale whatever the user interface's locale. An edit whose text does not start with a finite
// number (empty, "nan", "inf", a word, a value beyond float) gives nothing and an Error line naming
// the edit, so a command that needs it sends nothing.
std::optional<float> ReadEditValue(const ui::Ribbon& ribbon, int id, ILog& log);
