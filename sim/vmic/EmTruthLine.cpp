/*
 * Formats the truth record of one EM image, prints it at once, and supplies the help text that
 * describes it.
 */
#include "sim/vmic/EmTruthLine.h"

#include <cstdio>

namespace vmic {

std::string EmTruthLine(const EmImageTruth& truth) {
    // snprintf cuts off any text beyond 160 bytes rather than overrunning the buffer.
    char line[160];
    if (truth.hole) {
        // The 1e9 factor turns offCentre into the printed nanometres.
        std::snprintf(line, sizeof line, "em image: defocus %.1f A, hole %lld %lld, %.0f nm off its centre",
                      truth.defocusAngstrom, static_cast<long long>(truth.holeCol),
                      static_cast<long long>(truth.holeRow), truth.offCentre * 1e9);
    } else {
        std::snprintf(line, sizeof line, "em image: defocus %.1f A, no hole", truth.defocusAngstrom);
    }
    return line;
}

void PrintEmTruth(const EmImageTruth& truth) {
    const std::string line = EmTruthLine(truth) + "\n";
    std::fputs(line.c_str(), stdout);
    // Flushing makes each line reach the reader immediately, even when standard output is a
    // buffered pipe.
    std::fflush(stdout);
}

std::string EmTruthNote() {
    return "With --print-em-truth, one line per EM image: \"em image: defocus D A, hole C R, O nm off its "
           "centre\"\n(D underfocus positive; C R the hole's lattice site) or \"em image: defocus D A, no "
           "hole\".\n";
}

}  // namespace vmic
