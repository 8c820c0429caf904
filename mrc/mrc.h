#pragma once

#include <cstdint>
#include <cstdio>

#include "mrc/mrcheader.h"

// An MRC file: its header in memory and the open stdio stream of the file.
// Transfers seek from the start of the file and return the bytes moved (0 when nothing can move).
// The object owns the stream from open() until close() or its destruction; close() also says whether the
// writes reached the file, so a writer that must know calls it.
// Without a stream, transfers move nothing and return 0.
class MRC {
public:
    MRC();
    MRC(const char* path, const char* mode);
    ~MRC() { close(); }
    MRC(const MRC&) = delete;
    MRC& operator=(const MRC&) = delete;

    // 1: header read; -1: opened but fewer than 1024 header bytes read (a "wb" stream); 0: not opened.
    int open(const char* path, const char* mode);
    // The same for a stream opened elsewhere (for reading, writing or both), which the object then owns.
    int open(std::FILE* stream);
    // Closes the stream; false when an earlier write or the final flush failed.
    bool close();
    bool hasFile() const { return m_fp != nullptr; }

    int getNx() const { return m_header.nx; }
    int getNy() const { return m_header.ny; }
    int getNz() const { return m_header.nz; }
    int getMode() const { return m_header.mode; }
    int getSymdatasize() const { return m_header.nsymbt; }
    float getMin() const { return m_header.amin; }
    float getMax() const { return m_header.amax; }
    float getMean() const { return m_header.amean; }
    void setMin(float v) { m_header.amin = v; }
    void setMax(float v) { m_header.amax = v; }
    void setMean(float v) { m_header.amean = v; }

    int getWordLength() const;
    // Bytes of one section; 0 for a mode without word length or a size outside 0..INT32_MAX.
    int getImSize() const;

    // Label i (0..9) inside the in-memory header; null for another index.
    char* getLabel(int i);
    // Copies at most 79 characters and a NUL into label i; nothing for i outside 0..9.
    void setLabel(const char* text, int i);

    void getHeader(MRCHeader* header) const;
    void setHeader(const MRCHeader* header);
    int updateHeader();

    int readSymData(void* buffer);
    // The first `bytes` bytes of the extended header; 0 when bytes lies outside 1..nsymbt.
    int readSymData(void* buffer, int bytes);
    int wirteSymData(void* buffer);
    int readGainInHeader(float* buffer);

    int read2DIm(void* buffer, int z);
    int write2DIm(void* buffer, int z);
    int read2DIm(void* buffer) { return read2DIm(buffer, 0); }
    int write2DIm(void* buffer) { return write2DIm(buffer, 0); }
    int readLine(void* buffer, int z, int y);
    int writeLine(void* buffer, int z, int y);
    int writeLine(short* line, int y) { return writeLine(line, 0, y); }
    int readPixel(void* buffer, int z, int y, int x);
    int writePixel(void* buffer, int z, int y, int x);
    int readnPixels(void* buffer, int z, int y, int x, int n);
    int writenPixels(void* buffer, int z, int y, int x, int n);

    // Section z as nx * ny floats; the result is the bytes of the stored section read.
    int read2DIm_32bit(float* buffer, int z);

    // Write a whole mode-1 or mode-2 file; the result is the bytes of pixel data written.
    std::int64_t createMRC(short* data, int nx, int ny, int nz);
    std::int64_t createMRC(float* data, int nx, int ny, int nz);
    // Single section; mx, my, mz keep their values.
    std::int64_t createMRC(float* data, int nx, int ny);

    void printInfo() const { printInfo(stdout); }
    void printInfo(std::FILE* out) const;

private:
    bool sizesValid() const;
    std::int64_t sectionSize() const;
    std::int64_t sectionOffset(int z) const;
    bool seekFor(std::int64_t offset, bool write);
    void movedTo(std::int64_t offset, bool whole, bool write);
    int transfer(void* buffer, std::int64_t offset, std::int64_t length, bool write);
    int pixelTransfer(void* buffer, int z, int y, int x, std::int64_t count, bool write);
    int rowTransfer(void* buffer, int z, int y, bool write);
    int sectionTransfer(void* buffer, int z, bool write);
    template <typename T>
    std::int64_t create(const T* data, int nx, int ny, int nz, int mode, bool setIntervals);

    // Where the stream stands after the last transfer (-1: not known) and which way that transfer went; a
    // transfer that starts there needs no seek, so sequential runs also work on pipes and devices.
    enum class Last { Nothing, Read, Write };

    MRCHeader m_header;
    std::FILE* m_fp = nullptr;
    std::int64_t m_position = -1;
    Last m_last = Last::Nothing;
};
