#pragma once

#include <cstdint>
#include <string>

#include "mrc/mrcheader.h"

// Checks a header read from a file against the file's size, before any size from it is trusted.
// Returns an empty string when the header holds, otherwise the rule it breaks.
std::string checkMRCHeader(const MRCHeader& header, std::int64_t fileSize);

// The part of that check a reader of the extended header alone relies on: positive columns and rows, and an
// extended header that lies within the file. Sections may be missing or cut short.
std::string checkMRCExtendedHeader(const MRCHeader& header, std::int64_t fileSize);
