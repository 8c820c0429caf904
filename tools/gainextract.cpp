/*
 * Extracts the gain map kept in an 8-bit (mode 5) stack's extended header and writes it as a
 * one-section float MRC. run checks the argument count, opens the input with
 * checkMRCExtendedHeader, reads the map only when the extended header holds nx * ny floats, and
 * closes the input. It then creates the output through toolio::OutputFile, which is kept only when
 * commit succeeds. Each failure prints a message and returns 1.
 */
#include "tools/gainextract.h"

#include <cstdint>
#include <vector>

#include "mrc/mrc.h"
#include "mrc/mrccheck.h"
#include "tools/toolio.h"

namespace gainextract {

namespace {

void printUsage(std::ostream& out) {
    toolio::printLines(
        out, {"\n  Extract Gain Reference from Extended Header(8bit MRC in mode 5)\n",
              "    INPUT: Input.mrc Output.mrc\n", "      *Note: Input must be the 8bit file from Talmera"});
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    // No arguments at all prints the usage and still fails.
    if (argc == 1) {
        printUsage(out);
        return 1;
    }
    if (argc != 3) {
        toolio::printSystemError(err, "   Missing arguments!\n");
        return 1;
    }
    const char* inPath = argv[1];
    const char* outPath = argv[2];

    // Only the header and the extended header are read, so a stack whose frames are cut short still gives its
    // map.
    MRC in;
    if (!toolio::openInput(in, inPath, out, checkMRCExtendedHeader)) return 1;
    if (in.getMode() != 5) {
        in.close();
        toolio::printLines(out, {"Input file must be the 8bit file (mode=5). Abort"});
        return 1;
    }
    // Compared in pixels: the header's sides may be large enough that their bytes overflow.
    const std::int64_t gainPixels = std::int64_t{in.getNx()} * in.getNy();
    std::vector<float> gain;
    // For example, a 4 x 3 map needs 12 floats; a 40-byte extended header gives 40 / 4 = 10, so
    // gain stays empty and the read-failure message follows.
    if (in.getSymdatasize() / 4 >= gainPixels) {
        gain.resize(gainPixels);
        // A short read clears gain, so that one message covers both cases.
        if (in.readGainInHeader(gain.data()) != gainPixels * 4) gain.clear();
    }
    // The sides are taken before close, since the output image needs them.
    const int nx = in.getNx();
    const int ny = in.getNy();
    in.close();
    if (gain.empty()) {
        toolio::printLines(out, {"Failed to read gain map from extended header. Abort"});
        return 1;
    }

    toolio::OutputFile target(outPath);
    MRC output;
    if (!target.open(output)) {
        toolio::print(out, "Failed to create %s . Abort\n", outPath);
        return 1;
    }
    // Both the whole nx * ny * 4 bytes and the commit must succeed, or the tool fails.
    if (output.createMRC(gain.data(), nx, ny, 1) != gainPixels * 4 || !target.commit(output)) {
        output.close();
        toolio::print(out, "Failed to write %s . Abort\n", outPath);
        return 1;
    }
    return 0;
}

}  // namespace gainextract
