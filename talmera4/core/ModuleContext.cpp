/*
 * Resets all kFunctionTableSize slots of FunctionTable to null.
 */
#include "talmera4/core/ModuleContext.h"

#include <algorithm>

void ModuleContext::ClearFunctionTable() {
    std::fill(std::begin(FunctionTable), std::end(FunctionTable), nullptr);
}
