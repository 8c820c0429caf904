#include "talmera4/core/FloatImageHeader.h"

void SetFloatImageFields(MRCHeader& header, int32_t nx, int32_t ny, float minimum, float maximum,
                         float mean) {
    header.nx = nx;
    header.ny = ny;
    header.nz = 1;
    header.mode = 2;
    header.mx = header.my = header.mz = 1;
    header.alpha = header.beta = header.gamma = 90.0f;
    header.mapc = 1;
    header.mapr = 2;
    header.maps = 3;
    header.amin = minimum;
    header.amax = maximum;
    header.amean = mean;
}
