/*
 * Reads and writes MRC files through a C stdio stream: a 1024-byte header, an nsymbt-byte extended
 * header, then nz sections of nx*ny words of the mode's size. Every read and write goes through
 * transfer. transfer seeks only when needed, makes one fread or fwrite, and records the resulting
 * position and direction in movedTo. sizesValid guards the section, row and pixel paths, so their
 * offsets never come from negative or oversized header fields. create writes a new header and the
 * data in one pass, setting amin, amax and amean from the data.
 */
#include "mrc/mrc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "mrc/mrcmode.h"

namespace {

constexpr std::int64_t kHeaderBytes = 1024;

}  // namespace

MRC::MRC() {
    // Zeroed first so unset fields are 0. Then it sets float mode, 90-degree cell angles, and axis
    // order x, y, z.
    std::memset(&m_header, 0, sizeof m_header);
    m_header.mode = 2;
    m_header.alpha = m_header.beta = m_header.gamma = 90.0f;
    m_header.mapc = 1;
    m_header.mapr = 2;
    m_header.maps = 3;
}

MRC::MRC(const char* path, const char* mode) : MRC() {
    open(path, mode);
}

int MRC::open(const char* path, const char* mode) {
    // Closing first means reopening never leaves the previous stream open.
    close();
    return open(std::fopen(path, mode));
}

int MRC::open(std::FILE* stream) {
    close();
    m_fp = stream;
    if (!m_fp) return 0;
    // The header is always read from the start. rewind also clears the stream's error flag.
    std::rewind(m_fp);
    MRCHeader header;
    // Reads into a local, so a short header leaves m_header as it was.
    std::size_t got = std::fread(&header, 1, sizeof header, m_fp);
    if (got < sizeof header) {
        // A write-only stream fails the read; its error flag must not spoil later writes.
        std::clearerr(m_fp);
        // Having read nothing, the stream still stands at the start, even one that cannot seek.
        if (got == 0) m_position = 0;
        // -1 means a stream is open but holds no whole header, for example a new file opened for
        // writing. 0 means there is no stream.
        return -1;
    }
    m_header = header;
    // Records that the stream stands just after the header, following a read.
    movedTo(kHeaderBytes, true, false);
    return 1;
}

bool MRC::close() {
    if (!m_fp) return true;
    // Checks ferror before fclose, so an earlier write error fails close even when fclose
    // succeeds.
    bool ok = !std::ferror(m_fp);
    ok = std::fclose(m_fp) == 0 && ok;
    m_fp = nullptr;
    // -1 marks the position as unknown, which forces the next transfer to seek.
    m_position = -1;
    m_last = Last::Nothing;
    return ok;
}

int MRC::getWordLength() const {
    return mrcmode::wordLength(m_header.mode);
}

int MRC::getImSize() const {
    // Returns 0 for invalid sizes, so callers that size buffers from it never see a negative or
    // overflowed value.
    return sizesValid() ? static_cast<int>(sectionSize()) : 0;
}

char* MRC::getLabel(int i) {
    // Only labels 0..9 exist; any other index gives null.
    return i >= 0 && i < 10 ? m_header.label[i] : nullptr;
}

void MRC::setLabel(const char* text, int i) {
    if (i < 0 || i >= 10 || !text) return;
    // Copies at most 79 characters, so the terminator fits in the label.
    std::size_t n = strnlen(text, 79);
    std::memcpy(m_header.label[i], text, n);
    m_header.label[i][n] = '\0';
}

void MRC::getHeader(MRCHeader* header) const {
    *header = m_header;
}

void MRC::setHeader(const MRCHeader* header) {
    m_header = *header;
    // When a stream is open, also writes the header at offset 0; the write's result is not
    // returned.
    updateHeader();
}

int MRC::updateHeader() {
    return transfer(&m_header, 0, kHeaderBytes, true);
}

// Sizes a transfer may rely on: no negative dimension or extended header, one section within INT32_MAX.
bool MRC::sizesValid() const {
    const MRCHeader& h = m_header;
    if (h.nx < 0 || h.ny < 0 || h.nz < 0 || h.nsymbt < 0) return false;
    // For example, 32768 x 32768 pixels of 4-byte words make 2^32 bytes and fail.
    return sectionSize() <= INT_MAX;
}

std::int64_t MRC::sectionSize() const {
    // Clamped so that sizes far beyond the limit cannot overflow when multiplied by the word length.
    constexpr std::int64_t kBeyond = std::int64_t{INT_MAX} + 1;
    // nx = ny = INT_MAX would give about 4.6e18 pixels. Clamping to 2^31 keeps the product with
    // any word length inside int64 and still over the limit.
    std::int64_t pixels = std::clamp(std::int64_t{m_header.nx} * m_header.ny, -kBeyond, kBeyond);
    return pixels * getWordLength();
}

std::int64_t MRC::sectionOffset(int z) const {
    // z is widened before the multiplication, so a large z does not overflow int32.
    return kHeaderBytes + m_header.nsymbt + std::int64_t{z} * sectionSize();
}

// The C library needs a seek between a read and a write, so only a transfer in the same direction as the last
// one skips it.
bool MRC::seekFor(std::int64_t offset, bool write) {
    const Last direction = write ? Last::Write : Last::Read;
    // Skips the seek only when the position is known to be offset and the last transfer went the
    // same way, or none has happened yet.
    if (offset == m_position && (m_last == direction || m_last == Last::Nothing)) return true;
    // Marks the position unknown before seeking, so a failed seek leaves no stale position.
    m_position = -1;
    return fseeko(m_fp, offset, SEEK_SET) == 0;
}

// After a short transfer the stream's position is left to the C library, so it is taken as unknown.
void MRC::movedTo(std::int64_t offset, bool whole, bool write) {
    // For example, a 100-byte read at 1024 that gets all 100 records 1124. One that gets 40
    // records unknown.
    m_position = whole ? offset : -1;
    m_last = write ? Last::Write : Last::Read;
}

int MRC::transfer(void* buffer, std::int64_t offset, std::int64_t length, bool write) {
    // Returns 0, as for nothing moved, when there is no stream or buffer, the length is empty or
    // beyond int's range, or the offset is negative.
    if (!m_fp || !buffer || length <= 0 || length > INT_MAX || offset < 0) return 0;
    if (!seekFor(offset, write)) return 0;
    std::size_t moved = write ? std::fwrite(buffer, 1, length, m_fp) : std::fread(buffer, 1, length, m_fp);
    // The return is the byte count actually moved, which may be short.
    movedTo(offset + length, moved == static_cast<std::size_t>(length), write);
    return static_cast<int>(moved);
}

int MRC::sectionTransfer(void* buffer, int z, bool write) {
    if (!sizesValid()) return 0;
    return transfer(buffer, sectionOffset(z), sectionSize(), write);
}

int MRC::rowTransfer(void* buffer, int z, int y, bool write) {
    if (!sizesValid()) return 0;
    std::int64_t row = std::int64_t{m_header.nx} * getWordLength();
    // For example, nx 100 with 4-byte words puts row 3 of section 0 at 1024 + nsymbt + 1200.
    return transfer(buffer, sectionOffset(z) + y * row, row, write);
}

int MRC::pixelTransfer(void* buffer, int z, int y, int x, std::int64_t count, bool write) {
    // The unsigned compare rejects negative x and x >= nx in one test. count may run past the row
    // end into the following rows.
    if (!sizesValid() || static_cast<unsigned>(x) >= static_cast<unsigned>(m_header.nx) || count <= 0)
        return 0;
    std::int64_t w = getWordLength();
    std::int64_t offset = sectionOffset(z) + (std::int64_t{y} * m_header.nx + x) * w;
    return transfer(buffer, offset, count * w, write);
}

int MRC::readSymData(void* buffer) {
    return readSymData(buffer, m_header.nsymbt);
}

int MRC::readSymData(void* buffer, int bytes) {
    // Never reads more than nsymbt. Zero or negative requests fail in transfer.
    if (bytes > m_header.nsymbt) return 0;
    return transfer(buffer, kHeaderBytes, bytes, false);
}

int MRC::wirteSymData(void* buffer) {
    return transfer(buffer, kHeaderBytes, m_header.nsymbt, true);
}

int MRC::readGainInHeader(float* buffer) {
    if (!sizesValid()) return 0;
    // Reads the gain map as nx*ny 4-byte floats at the end of the extended header. For example,
    // 4096 x 4096 needs nsymbt of at least 64 MiB and occupies its last 64 MiB.
    std::int64_t n = std::int64_t{m_header.nx} * m_header.ny * 4;
    if (m_header.nsymbt < n) return 0;
    return transfer(buffer, kHeaderBytes + m_header.nsymbt - n, n, false);
}

int MRC::read2DIm(void* buffer, int z) {
    return sectionTransfer(buffer, z, false);
}
int MRC::write2DIm(void* buffer, int z) {
    return sectionTransfer(buffer, z, true);
}
int MRC::readLine(void* buffer, int z, int y) {
    return rowTransfer(buffer, z, y, false);
}
int MRC::writeLine(void* buffer, int z, int y) {
    return rowTransfer(buffer, z, y, true);
}
int MRC::readPixel(void* buffer, int z, int y, int x) {
    return pixelTransfer(buffer, z, y, x, 1, false);
}
int MRC::writePixel(void* buffer, int z, int y, int x) {
    return pixelTransfer(buffer, z, y, x, 1, true);
}
int MRC::readnPixels(void* buffer, int z, int y, int x, int n) {
    return pixelTransfer(buffer, z, y, x, n, false);
}
int MRC::writenPixels(void* buffer, int z, int y, int x, int n) {
    return pixelTransfer(buffer, z, y, x, n, true);
}

int MRC::read2DIm_32bit(float* buffer, int z) {
    std::int64_t n = std::int64_t{m_header.nx} * m_header.ny;
    // Only modes that mrcmode can convert to floats are read. Mode 2 goes straight into the
    // buffer.
    if (!buffer || n == 0 || !mrcmode::convertsToFloat(m_header.mode) || !sizesValid()) return 0;
    if (m_header.mode == 2) return read2DIm(buffer, z);
    // Zeroed, so that a short read converts zeros rather than stale bytes.
    std::unique_ptr<unsigned char[]> raw(new unsigned char[sectionSize()]());
    int bytes = read2DIm(raw.get(), z);
    if (bytes == 0) return 0;
    mrcmode::toFloat(m_header.mode, raw.get(), buffer, n);
    // Returns the raw bytes read, not the float byte count.
    return bytes;
}

template <typename T>
std::int64_t MRC::create(const T* data, int nx, int ny, int nz, int mode, bool setIntervals) {
    // Also refuses a negative nsymbt, which would place the data before the header's end.
    if (!m_fp || !data || nx <= 0 || ny <= 0 || nz <= 0 || m_header.nsymbt < 0) return 0;
    std::int64_t count = std::int64_t{nx} * ny * nz;
    MRCHeader& h = m_header;
    setSectionFields(h, nx, ny, nz, mode);
    if (setIntervals) {
        h.mx = nx;
        h.my = ny;
        h.mz = nz;
    }
    // min and max start from the first value, so any data range is captured. The sum is kept in
    // double.
    T lo = data[0];
    T hi = data[0];
    double sum = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        lo = std::min(lo, data[i]);
        hi = std::max(hi, data[i]);
        sum += data[i];
    }
    h.amin = static_cast<float>(lo);
    h.amax = static_cast<float>(hi);
    h.amean = static_cast<float>(sum / static_cast<double>(count));
    // The header goes to offset 0 first. A failed seek or short write only marks the position
    // unknown, and the data write below still runs.
    if (seekFor(0, true)) movedTo(kHeaderBytes, std::fwrite(&h, 1, sizeof h, m_fp) == sizeof h, true);
    // The data starts after the nsymbt-byte extended header, which create skips over without
    // writing.
    if (!seekFor(kHeaderBytes + h.nsymbt, true)) return 0;
    std::size_t written = std::fwrite(data, sizeof(T), count, m_fp);
    movedTo(kHeaderBytes + h.nsymbt + count * std::int64_t{sizeof(T)}, written == std::size_t(count), true);
    // Returns the bytes of data written, not counting the header.
    return static_cast<std::int64_t>(written * sizeof(T));
}

std::int64_t MRC::createMRC(short* data, int nx, int ny, int nz) {
    // Mode 1 is used for shorts and mode 2 for floats. The two-dimensional overload writes one
    // section and leaves mx, my and mz as they were.
    return create(data, nx, ny, nz, 1, true);
}
std::int64_t MRC::createMRC(float* data, int nx, int ny, int nz) {
    return create(data, nx, ny, nz, 2, true);
}
std::int64_t MRC::createMRC(float* data, int nx, int ny) {
    return create(data, nx, ny, 1, 2, false);
}

void MRC::printInfo(std::FILE* out) const {
    if (!m_fp) {
        std::fputs("No MRC file was opened!", out);
        return;
    }
    const MRCHeader& h = m_header;
    std::fprintf(out, "\tMRC Header size:                   %12d\n", 1024);
    std::fprintf(out, "\tNum of columns, rows,sections:     %12d %12d %12d\n", h.nx, h.ny, h.nz);
    std::fprintf(out, "\tMode:                              %12d\n", h.mode);
    std::fprintf(out, "\tNum of First column, row, section: %12d %12d %12d\n", h.nxstart, h.nystart,
                 h.nzstart);
    std::fprintf(out, "\tNum of intervals along x, y, z:    %12d %12d %12d\n", h.mx, h.my, h.mz);
    std::fprintf(out, "\tCell dimensions in angstroms:      %12.3f %12.3f %12.3f\n", h.xlen, h.ylen, h.zlen);
    std::fprintf(out, "\tCell angles in degrees:            %12.3f %12.3f %12.3f\n", h.alpha, h.beta,
                 h.gamma);
    std::fprintf(out, "\tAxis for cols, rows, sections:     %12d %12d %12d\n", h.mapc, h.mapr, h.maps);
    std::fprintf(out, "\tMin, max, mean density value:      %12.3f %12.3f %12.3f\n", h.amin, h.amax, h.amean);
    std::fprintf(out, "\tSpace group number:                %12d\n", h.ispg);
    std::fprintf(out, "\tNum of bytes for symmetry data:    %12d\n", h.nsymbt);
    std::fprintf(out, "\tOrigin in X,Y,Z:                   %12.3f %12.3f %12.3f\n", h.xorigin, h.yorigin,
                 h.zorigin);
    std::fprintf(out, "\tFile type:                         %c%c%c%c\n", h.map[0], h.map[1], h.map[2],
                 h.map[3]);
    std::fprintf(out, "\tMachine stamp:                     %12d\n", h.machst);
    std::fprintf(out, "\trms deviationfrom mean density:    %12.3f\n", h.rms);
    std::fprintf(out, "\tNum of labels being used:          %12d\n", h.nlabl);
    // nlabl is clamped to the ten labels, and %.80s prints at most 80 bytes of each.
    int labels = std::clamp(h.nlabl, 0, 10);
    for (int i = 0; i < labels; ++i) std::fprintf(out, "\t\t%.80s\n", h.label[i]);
}
