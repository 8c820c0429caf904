#pragma once

#include <string>

#include "sim/vmic/Cameras.h"

namespace vmic {

// What the centre of an EM image truly shows, as one line: "em image: defocus D A, hole C R, O nm off its
// centre" (D underfocus positive, C R the hole's lattice site) or "em image: defocus D A, no hole".
std::string EmTruthLine(const EmImageTruth& truth);

// Prints the line of one EM image to standard output at once, so that a reader of the output pairs it with
// the image as it comes; safe from any thread.
void PrintEmTruth(const EmImageTruth& truth);

// The help of --print-em-truth, for the programs that offer it.
std::string EmTruthNote();

}  // namespace vmic
