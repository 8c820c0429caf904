#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "talmera4/console/Procedure.h"
#include "talmera4/core/Log.h"
#include "talmera4/core/ModuleIds.h"

// The procedure file "\setting\Procedure.ini": blocks from a line beginning "[S" (the name between the
// first two double quotes) to a line beginning "[E", with one line per step: its list's letter S, F or E,
// then id, wait, enabled and up to ten parameters, separated by blanks. Other lines are skipped.

// Appends the procedures of a file's text to list. Lines end in LF or CR LF and are read whole. A step line
// gives at least id and wait, each field read from where the one before ended (as sscanf reads " %d %d %d
// %f ..."), in the C locale; a line with fewer is logged as "Bad Line in Procedure.ini" and dropped. Module
// steps get their module from functionTable.
void ReadProcedures(std::string_view text, CFunction* const (&functionTable)[kFunctionTableSize], ILog& log,
                    std::deque<ProcedureDefinition>& list);

// The file's text for list, CR LF line ends; each step's parameters up to the last nonzero one.
std::string WriteProcedures(const std::deque<ProcedureDefinition>& list);
