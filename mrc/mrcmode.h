#pragma once

// The pixel types of the MRC modes the system knows.
namespace mrcmode {

// Bytes per pixel of a mode; 0 for a mode outside 0..6.
int wordLength(int mode);

// Modes that read2DIm_32bit turns into floats: 0, 1, 2, 5, 6.
bool convertsToFloat(int mode);

// Converts n stored pixels of a converting mode to float.
void toFloat(int mode, const unsigned char* stored, float* out, long long n);

}  // namespace mrcmode
