#include "tools/mrcconvert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mrc/mrc.h"
#include "mrc/mrccheck.h"
#include "mrc/mrcmode.h"
#include "tools/pipelinedwriter.h"
#include "tools/toolio.h"

namespace mrcconvert {

namespace {

void printUsage(std::ostream& out) {
    toolio::printLines(out,
                       {"\n  Convert MRC file to 32bit format(mode 2)\n", "    INPUT 1: Input.mrc Output.mrc",
                        "    INPUT 2: Input.mrc Output.mrc bGain(0/1)\n",
                        "      *Note: 1) INPUT 1 will apply gain reference in header if available",
                        "             2) bGain = 1: Apply gain reference in header if available; 0: Not",
                        "             3) Support MRC mode 0,1,2,4,5,6\n"});
}

// Pixels moved per transfer: small enough that the converted floats stay in cache on their way out.
constexpr int kChunkPixels = 1 << 16;

void applyGain(float* __restrict values, const float* __restrict gain, int n) {
    for (int j = 0; j < n; ++j) values[j] *= gain[j];
}

enum class FrameResult { Written, ReadShort, WriteFailed };

// Frame z of `in` as floats, times `gain` when it is not empty, handed to `writer` in runs of pixels that
// are converted and multiplied while they are in cache; each run goes to the offset it has in a whole frame.
FrameResult convertFrame(MRC& in, PipelinedWriter& writer, const std::vector<float>& gain, int z,
                         std::vector<unsigned char>& stored) {
    const int nx = in.getNx();
    const int w = in.getWordLength();
    const std::int64_t pixels = std::int64_t{nx} * in.getNy();
    for (std::int64_t first = 0; first < pixels; first += kChunkPixels) {
        const int n = static_cast<int>(std::min<std::int64_t>(kChunkPixels, pixels - first));
        const int y = static_cast<int>(first / nx);
        const int x = static_cast<int>(first % nx);
        if (in.readnPixels(stored.data(), z, y, x, n) != n * w) return FrameResult::ReadShort;
        float* converted = writer.next();
        if (!converted) return FrameResult::WriteFailed;
        mrcmode::toFloat(in.getMode(), stored.data(), converted, n);
        if (!gain.empty()) applyGain(converted, gain.data() + first, n);
        writer.submit(z, y, x, n);
    }
    return FrameResult::Written;
}

// Every frame of `in` into the opened `output`; the writes run on a second thread beside the conversion.
bool convertFrames(MRC& in, MRC& output, const std::vector<float>& gain, const char* inPath,
                   const char* outPath, std::ostream& out) {
    std::vector<unsigned char> stored(std::size_t(kChunkPixels) * in.getWordLength());
    PipelinedWriter writer(output, kChunkPixels);
    FrameResult result = FrameResult::Written;
    for (int i = 0; i < in.getNz() && result == FrameResult::Written; ++i) {
        toolio::print(out, "...Read and write frame #%03d\n", i);
        result = convertFrame(in, writer, gain, i, stored);
        if (result == FrameResult::ReadShort)
            toolio::print(out, "Failed to read frame #%03d of %s . Abort\n", i, inPath);
    }
    const bool written = writer.finish();
    if (result == FrameResult::ReadShort) return false;
    if (!written) {
        toolio::print(out, "Failed to write %s . Abort\n", outPath);
        return false;
    }
    return true;
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc == 1) {
        printUsage(out);
        return 1;
    }
    if (argc != 3 && argc != 4) {
        toolio::printSystemError(err, "   Missing arguments!\n");
        return 1;
    }
    const char* inPath = argv[1];
    const char* outPath = argv[2];
    const bool bGain = argc == 3 || std::strtol(argv[3], nullptr, 10) != 0;

    MRC in;
    if (!toolio::openInput(in, inPath, out, checkMRCHeader)) return 1;
    MRCHeader header;
    in.getHeader(&header);
    if (!mrcmode::convertsToFloat(header.mode)) {
        in.close();
        toolio::print(out, "Mode %d of %s cannot be converted to float. Abort\n", header.mode, inPath);
        return 1;
    }

    // The extended header is kept without the gain map at its end, or whole when it is smaller than a map.
    const std::int64_t gainBytes = std::int64_t{header.nx} * header.ny * 4;
    const bool holdsGain = header.nsymbt >= gainBytes;
    const int keptExtended = holdsGain ? static_cast<int>(header.nsymbt - gainBytes) : header.nsymbt;
    std::vector<char> extended(keptExtended);
    if (keptExtended > 0 && in.readSymData(extended.data(), keptExtended) != keptExtended) {
        in.close();
        toolio::print(out, "Failed to read %s . Abort\n", inPath);
        return 1;
    }
    std::vector<float> gain;
    if (bGain && holdsGain) {
        gain.resize(gainBytes / 4);
        if (in.readGainInHeader(gain.data()) != gainBytes) {
            in.close();
            toolio::print(out, "Failed to read %s . Abort\n", inPath);
            return 1;
        }
        toolio::printLines(out, {"Gain reference was read from header, "});
    }

    toolio::OutputFile target(outPath);
    MRC output;
    if (!target.open(output)) {
        in.close();
        toolio::print(out, "Failed to create %s . Abort\n", outPath);
        return 1;
    }
    if (holdsGain)
        toolio::printLines(out, {"Gain reference in input header won't be written into output header!"});
    header.mode = 2;
    header.nsymbt = keptExtended;
    output.setHeader(&header);
    if (keptExtended > 0) output.wirteSymData(extended.data());

    bool converted = convertFrames(in, output, gain, inPath, outPath, out);
    in.close();
    if (!converted) {
        output.close();
        return 1;
    }
    if (!target.commit(output)) {
        toolio::print(out, "Failed to write %s . Abort\n", outPath);
        return 1;
    }
    toolio::printLines(out, {"Done!\n"});
    return 0;
}

}  // namespace mrcconvert
