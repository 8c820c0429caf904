#include "tools/mrcconvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "mrc/mrc.h"
#include "mrc/mrccheck.h"
#include "mrc/mrcmode.h"
#include "tools/largebuffer.h"
#include "tools/partpool.h"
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
                        "             3) Support MRC mode 0,1,2,5,6\n"});
}

// bGain as a whole base-10 integer (blanks before it and a sign allowed); nothing for any other text, which
// would otherwise read as 0 and silently drop the gain.
std::optional<long> gainFlag(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) return std::nullopt;
    return value;
}

// Pixels moved per transfer: large enough that the system calls cost little beside the bytes they move.
constexpr int kRunPixels = 1 << 20;
// Pixels converted at a time by one thread: small enough that the floats stay in cache until multiplied.
constexpr int kPartPixels = 1 << 16;
// Converting threads beyond the one that reads; writing takes one more.
constexpr int kMostHelpers = 2;

void applyGain(float* __restrict values, const float* __restrict gain, int n) {
    for (int j = 0; j < n; ++j) values[j] *= gain[j];
}

enum class FrameResult { Written, ReadShort, WriteFailed };

// Converts stacks frame by frame in runs of pixels: a run is read, converted and multiplied by parts on
// several threads, and handed to the writing thread while the next run is read.
class Converter {
public:
    // `gain` holds nx * ny factors, or is null for none.
    Converter(MRC& in, MRC& output, const float* gain)
        : m_in(in),
          m_writer(output, kRunPixels),
          m_gain(gain),
          m_stored(std::size_t(kRunPixels) * in.getWordLength()),
          m_pool(PartPool::helpersFor(1, kMostHelpers)) {}

    // Frame z, each run at the offset it has in a whole frame.
    FrameResult convertFrame(int z) {
        const int nx = m_in.getNx();
        const int w = m_in.getWordLength();
        const std::int64_t pixels = std::int64_t{nx} * m_in.getNy();
        for (std::int64_t first = 0; first < pixels; first += kRunPixels) {
            const int n = static_cast<int>(std::min<std::int64_t>(kRunPixels, pixels - first));
            const int y = static_cast<int>(first / nx);
            const int x = static_cast<int>(first % nx);
            if (m_in.readnPixels(m_stored.as<unsigned char>(), z, y, x, n) != n * w)
                return FrameResult::ReadShort;
            float* converted = m_writer.next();
            if (!converted) return FrameResult::WriteFailed;
            convertRun(converted, first, n);
            m_writer.submit(z, y, x, n);
        }
        return FrameResult::Written;
    }

    // Waits for every write; false when one failed.
    bool finish() { return m_writer.finish(); }

private:
    void convertRun(float* converted, std::int64_t first, int n) {
        const int mode = m_in.getMode();
        const int w = m_in.getWordLength();
        const int parts = (n + kPartPixels - 1) / kPartPixels;
        m_pool.run(parts, [&](int part) {
            const int from = part * kPartPixels;
            const int count = std::min(kPartPixels, n - from);
            mrcmode::toFloat(mode, m_stored.as<unsigned char>() + std::size_t(from) * w, converted + from,
                             count);
            if (m_gain) applyGain(converted + from, m_gain + first + from, count);
        });
    }

    MRC& m_in;
    PipelinedWriter m_writer;
    const float* m_gain;
    LargeBuffer m_stored;
    PartPool m_pool;
};

// Every frame of `in` into the opened `output`.
bool convertFrames(MRC& in, MRC& output, const float* gain, const char* inPath, const char* outPath,
                   std::ostream& out) {
    Converter converter(in, output, gain);
    FrameResult result = FrameResult::Written;
    for (int i = 0; i < in.getNz() && result == FrameResult::Written; ++i) {
        toolio::print(out, "...Read and write frame #%03d\n", i);
        result = converter.convertFrame(i);
        if (result == FrameResult::ReadShort)
            toolio::print(out, "Failed to read frame #%03d of %s . Abort\n", i, inPath);
    }
    const bool written = converter.finish();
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
    const std::optional<long> flag = argc == 3 ? std::optional<long>(1) : gainFlag(argv[3]);
    if (!flag) {
        toolio::print(out, "bGain must be a whole number (0: no gain), not %s . Abort\n", argv[3]);
        return 1;
    }
    const bool bGain = *flag != 0;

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
    LargeBuffer gain;
    if (bGain && holdsGain) {
        gain = LargeBuffer(gainBytes);
        if (in.readGainInHeader(gain.as<float>()) != gainBytes) {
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

    bool converted = convertFrames(in, output, gain.as<float>(), inPath, outPath, out);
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
