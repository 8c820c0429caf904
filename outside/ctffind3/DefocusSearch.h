#pragma once

#include "ctf/CTF.h"

struct DefocusSearchResult {
    bool found = false;
    float defocus = 0.0f;  // A
    float cc = -1.0f;
};

// Scans the radial profile: from every start point from low to high by step, a minimisation of the model
// with only the defocus free; the best correlation whose defocus stays within one step of the range wins.
// model must be set up (SetParameters) with profile of ImageSize / 2 + 1 values; at most kMaxStartPoints
// start points are used, the step widened when the range holds more.
DefocusSearchResult SearchDefocus(CCTF& model, float* profile, float low, float high, float step);

inline constexpr int kMaxStartPoints = 1000;
