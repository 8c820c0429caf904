#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/rawmrc.h"

namespace toolrun {

struct Result {
    int status;
    std::string out;
    std::string err;
};

using Entry = int (*)(int, char**, std::ostream&, std::ostream&);

// Runs a tool's entry in-process with the program name and the given arguments.
Result run(Entry entry, const char* program, const std::vector<std::string>& args);

// The names in a folder, sorted.
std::vector<std::string> listFolder(const std::string& path);

// A frame stack: header, extended header, frames.
struct Stack {
    int nx = 4, ny = 3, nz = 2, mode = 5;
    rawmrc::Bytes extended;  // the whole extended header, gain map included
    rawmrc::Bytes frames;    // the stored pixels of every frame

    rawmrc::Bytes header() const;
    rawmrc::Bytes file() const { return rawmrc::join(rawmrc::join(header(), extended), frames); }
};

// A stack as KestrinGatanK2 writes it: 8-bit counts, the gain map filling the extended header.
Stack k2Stack(int nx, int ny, int nz);

// An extended header of `prefix` bytes of its own followed by a gain map of nx * ny floats.
rawmrc::Bytes extendedWithGain(int prefix, int nx, int ny);

}  // namespace toolrun
