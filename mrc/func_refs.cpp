/*
 * Applies dark and gain references to float images, and reads and writes reference images as MRC
 * files through the MRC class.
 */
#include <cstdint>
#include <memory>

#include "mrc/func.h"
#include "mrc/mrc.h"

bool ApplyRef(float* img, bool bDark, float* dark, bool bGain, float* gain, std::size_t n) {
    // Returns false without touching img when a requested reference is null.
    if (!img || (bDark && !dark) || (bGain && !gain)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        float v = img[i];
        if (bDark) v -= dark[i];
        if (bGain) v *= gain[i];
        img[i] = v;
    }
    return true;
}

float* ReadRef(const char* path, int nx, int ny) {
    MRC file;
    // open returns 1 only when it read a whole header. A short header or a failed open both give
    // null.
    if (file.open(path, "rb") < 1) {
        file.close();
        return nullptr;
    }
    std::unique_ptr<float[]> data;
    // The file's section must match the requested nx by ny.
    if (nx > 0 && ny > 0 && file.getNx() == nx && file.getNy() == ny && file.getImSize() > 0) {
        data.reset(new float[std::int64_t{nx} * ny]);
        // A short read drops the buffer, so the caller gets all of section 0 or null.
        if (file.read2DIm_32bit(data.get(), 0) != file.getImSize()) data.reset();
    }
    file.close();
    // Ownership passes to the caller, who frees the array with delete[].
    return data.release();
}

void buf2mrc(const char* path, float* data, int nx, int ny, int nz) {
    MRC file;
    if (file.open(path, "wb") == 0) return;
    file.createMRC(data, nx, ny, nz);
    file.close();
}
