// MRC::open and every read path over an arbitrary file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "mrc/fuzz/fuzzfile.h"
#include "mrc/mrc.h"
#include "mrc/mrccheck.h"

namespace {

// The class reads what the header says into the caller's buffer; the caller sizes it, within this cap.
constexpr std::int64_t kCap = 1 << 24;

// Calls each read path at first, middle, last, one-past and negative coordinates, with buffers
// sized from the header, so out-of-range requests get exercised.
void readEverything(MRC& m, std::int64_t fileSize) {
    MRCHeader header;
    m.getHeader(&header);
    checkMRCHeader(header, fileSize);
    const std::int64_t w = m.getWordLength();
    const std::int64_t section = m.getImSize();
    const std::int64_t pixels = std::int64_t{m.getNx()} * m.getNy();
    const int lastSection = m.getNz() > 0 ? m.getNz() - 1 : 0;
    const std::int64_t row = std::int64_t{m.getNx()} * w;
    // Buffers are made only when the header sizes are within kCap, which bounds what a crafted
    // header can make the harness allocate.
    if (section <= kCap && row <= kCap) {
        std::vector<unsigned char> buffer(std::max(section, row) + 8);
        // Section -1 and sections past nz ask for offsets before the data or past the file end.
        for (int z : {0, 1, lastSection, -1}) m.read2DIm(buffer.data(), z);
        m.read2DIm(buffer.data());
        for (int y : {0, m.getNy() / 2, m.getNy()}) m.readLine(buffer.data(), 0, y);
        for (int x : {0, m.getNx() / 2, m.getNx(), -1}) m.readPixel(buffer.data(), lastSection, 0, x);
        // Reads a full section's worth of pixels starting half a row in, so it runs into the next
        // section or past the file end. The buffer still holds section bytes.
        if (w > 0) m.readnPixels(buffer.data(), 0, 0, m.getNx() / 2, static_cast<int>(section / w));
    }
    // kCap / 4 keeps the float buffer within kCap bytes.
    if (pixels > 0 && pixels <= kCap / 4) {
        std::vector<float> floats(pixels);
        for (int z : {0, lastSection}) m.read2DIm_32bit(floats.data(), z);
        m.readGainInHeader(floats.data());
    }
    if (m.getSymdatasize() >= 0 && m.getSymdatasize() <= kCap) {
        // The extra byte keeps the vector non-empty when nsymbt is 0.
        std::vector<unsigned char> extended(m.getSymdatasize() + 1);
        m.readSymData(extended.data());
        m.readSymData(extended.data(), m.getSymdatasize() / 2);
    }
    // The printed text is discarded; only printInfo's own work runs.
    std::FILE* sink = std::fopen("/dev/null", "w");
    m.printInfo(sink);
    std::fclose(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string& path :
         {fuzzfile::writeInput(data, size), fuzzfile::writeExpandedInput(data, size)}) {
        MRC m;
        // Only a whole header leads to the reads. close runs either way.
        if (m.open(path.c_str(), "rb") == 1) readEverything(m, std::filesystem::file_size(path));
        m.close();
    }
    return 0;
}
