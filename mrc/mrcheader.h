#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The 1024-byte MRC2000 header, stored exactly as laid out in memory (little-endian, no byte swapping).
struct MRCHeader {
    std::int32_t nx;       // columns: pixels in one row
    std::int32_t ny;       // rows of one section
    std::int32_t nz;       // sections
    std::int32_t mode;     // pixel type
    std::int32_t nxstart;  // first column
    std::int32_t nystart;  // first row
    std::int32_t nzstart;  // first section
    std::int32_t mx;       // intervals along x
    std::int32_t my;       // intervals along y
    std::int32_t mz;       // intervals along z
    float xlen;            // cell dimensions in angstroms
    float ylen;
    float zlen;
    float alpha;  // cell angles in degrees
    float beta;
    float gamma;
    std::int32_t mapc;  // axis of columns
    std::int32_t mapr;  // axis of rows
    std::int32_t maps;  // axis of sections
    float amin;
    float amax;
    float amean;
    std::int32_t ispg;    // space group
    std::int32_t nsymbt;  // bytes of extended header after this header
    // The fields that describe the extended header and the data set, as a stack of frames with a record
    // per section sets them; the rest of the 100 bytes from offset 96 is unused.
    std::int16_t creatid;  // stamp of the writer that made the file
    char unused1[30];
    std::int16_t nint;   // integers in each section's record of the extended header
    std::int16_t nreal;  // floats in each section's record of the extended header
    std::int16_t sub;    // data sets stored: 1, the sections themselves
    char unused2[26];
    std::int16_t idtype;  // kind of data set
    char unused3[22];
    float tiltangles[3];  // current tilt angles about x, y and z in degrees
    float xorigin;
    float yorigin;
    float zorigin;
    char map[4];
    std::int32_t machst;  // machine stamp
    float rms;
    std::int32_t nlabl;  // labels in use
    char label[10][80];
};

static_assert(std::endian::native == std::endian::little,
              "MRC headers are stored in native little-endian order");
static_assert(sizeof(MRCHeader) == 1024);
static_assert(offsetof(MRCHeader, nx) == 0);
static_assert(offsetof(MRCHeader, ny) == 4);
static_assert(offsetof(MRCHeader, nz) == 8);
static_assert(offsetof(MRCHeader, mode) == 12);
static_assert(offsetof(MRCHeader, nxstart) == 16);
static_assert(offsetof(MRCHeader, nystart) == 20);
static_assert(offsetof(MRCHeader, nzstart) == 24);
static_assert(offsetof(MRCHeader, mx) == 28);
static_assert(offsetof(MRCHeader, my) == 32);
static_assert(offsetof(MRCHeader, mz) == 36);
static_assert(offsetof(MRCHeader, xlen) == 40);
static_assert(offsetof(MRCHeader, ylen) == 44);
static_assert(offsetof(MRCHeader, zlen) == 48);
static_assert(offsetof(MRCHeader, alpha) == 52);
static_assert(offsetof(MRCHeader, beta) == 56);
static_assert(offsetof(MRCHeader, gamma) == 60);
static_assert(offsetof(MRCHeader, mapc) == 64);
static_assert(offsetof(MRCHeader, mapr) == 68);
static_assert(offsetof(MRCHeader, maps) == 72);
static_assert(offsetof(MRCHeader, amin) == 76);
static_assert(offsetof(MRCHeader, amax) == 80);
static_assert(offsetof(MRCHeader, amean) == 84);
static_assert(offsetof(MRCHeader, ispg) == 88);
static_assert(offsetof(MRCHeader, nsymbt) == 92);
static_assert(offsetof(MRCHeader, creatid) == 96);
static_assert(offsetof(MRCHeader, unused1) == 98 && sizeof(MRCHeader::unused1) == 30);
static_assert(offsetof(MRCHeader, nint) == 128);
static_assert(offsetof(MRCHeader, nreal) == 130);
static_assert(offsetof(MRCHeader, sub) == 132);
static_assert(offsetof(MRCHeader, unused2) == 134 && sizeof(MRCHeader::unused2) == 26);
static_assert(offsetof(MRCHeader, idtype) == 160);
static_assert(offsetof(MRCHeader, unused3) == 162 && sizeof(MRCHeader::unused3) == 22);
static_assert(offsetof(MRCHeader, tiltangles) == 184 && sizeof(MRCHeader::tiltangles) == 12);
static_assert(offsetof(MRCHeader, xorigin) == 196);
static_assert(offsetof(MRCHeader, yorigin) == 200);
static_assert(offsetof(MRCHeader, zorigin) == 204);
static_assert(offsetof(MRCHeader, map) == 208);
static_assert(offsetof(MRCHeader, machst) == 212);
static_assert(offsetof(MRCHeader, rms) == 216);
static_assert(offsetof(MRCHeader, nlabl) == 220);
static_assert(offsetof(MRCHeader, label) == 224);

// The fields that describe nz sections of nx x ny pixels of a mode: size, mode, right angles and axes 1-2-3.
// Other fields stay as they are.
inline void setSectionFields(MRCHeader& header, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                             std::int32_t mode) {
    header.nx = nx;
    header.ny = ny;
    header.nz = nz;
    header.mode = mode;
    header.alpha = header.beta = header.gamma = 90.0f;
    header.mapc = 1;
    header.mapr = 2;
    header.maps = 3;
}
