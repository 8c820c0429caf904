#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/CameraCommand.h"

// "Acquire <kind>(%d*%d) -> Exp(%dms)|OffsetXY(%d,%d)|BinXY(%d,%d)": a request's Action with the size the
// camera gave (or its failure codes) and the command's exposure, left, top and binning.
std::string AcquireAction(const char* kind, int32_t width, int32_t height, const CameraCommand& command);

// A row's cells as one line of a headless server's output: "Time | IP | Status | Action".
std::string PrintedRow(const std::vector<std::string>& cells);
