/*
 * Fills an MRC header for one float32 section through setSectionFields, then unit sampling and the
 * given statistics.
 */
#include "talmera4/core/FloatImageHeader.h"

void SetFloatImageFields(MRCHeader& header, int32_t nx, int32_t ny, float minimum, float maximum,
                         float mean) {
    setSectionFields(header, nx, ny, 1, 2);
    header.mx = header.my = header.mz = 1;
    header.amin = minimum;
    header.amax = maximum;
    header.amean = mean;
}
