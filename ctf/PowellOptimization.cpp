/*
 * Minimises MainFunc by Powell's direction-set method. Minimize sweeps a line search along each
 * column of Directions and may then swap the net move of the sweep in for one column. Each line
 * search first brackets a minimum of MainFunc along the line with golden and parabolic steps, then
 * narrows it with Brent's method. LineMinimize publishes the line through LinePoint and
 * LineDirection only while those two run. A NaN from MainFunc ends every stage with false.
 */
#include "ctf/PowellOptimization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kMaxIterations = 100;
constexpr float kLineTolerance = 2.0e-4f;
constexpr float kGold = 1.618034f;
// Farthest parabolic extrapolation while bracketing, as a multiple of the last step.
constexpr float kGrowLimit = 100.0f;
// Floor on the parabola's denominator, so it never divides by zero.
constexpr float kTiny = 1.0e-20f;
constexpr float kGoldSection = 0.3819660f;
// Absolute floor of Brent's tolerance, so a minimum at x = 0 can still converge.
constexpr float kZeroEpsilon = 1.0e-10f;
constexpr const char* kWrongDimension = "Wrong number of MainFunc arguments.";

void PrintToStderr(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

// Atomic, so a handler installed on one thread is seen whole by optimisers on others.
std::atomic<PowellMessageHandler> messageHandler{&PrintToStderr};

void ShowMessage(const char* text) {
    messageHandler.load()(text);
}

// |a| with the sign of b; a zero b counts as negative.
float Sign(float a, float b) {
    return b > 0.0f ? std::fabs(a) : -std::fabs(a);
}

// Moves the values one place to the front: each takes the next one's value, the last takes `value`.
void ShiftIn(float& a, float& b, float value) {
    a = b;
    b = value;
}
void ShiftIn(float& a, float& b, float& c, float value) {
    ShiftIn(a, b, c);
    c = value;
}

}  // namespace

void SetPowellMessageHandler(PowellMessageHandler handler) {
    messageHandler.store(handler != nullptr ? handler : &PrintToStderr);
}

float PowellOptimization::MainFunc(float*) {
    return 0.0f;
}

PowellOptimization::~PowellOptimization() {
    delete[] Directions;
    delete[] FreeFlags;
}

void PowellOptimization::SetDimension(int32_t n) {
    delete[] Directions;
    delete[] FreeFlags;
    Directions = nullptr;
    FreeFlags = nullptr;
    if (n <= 0) {
        Dimension = 0;
        ShowMessage(kWrongDimension);
        return;
    }
    Dimension = n;
    Directions = new float[static_cast<size_t>(n) * static_cast<size_t>(n)];
    FreeFlags = new uint8_t[static_cast<size_t>(n)];
    std::fill(FreeFlags, FreeFlags + n, uint8_t{1});
    ResetDirections();
}

void PowellOptimization::ResetDirections() {
    if (Dimension <= 0) {
        ShowMessage(kWrongDimension);
        return;
    }
    const int32_t n = Dimension;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < n; ++i) {
            // A fixed parameter's column is all zero, so its line search sees a flat function, the
            // point moves by zero, and the parameter keeps its start value exactly.
            Directions[j * n + i] = (j == i && FreeFlags[i] == 1) ? 1.0f : 0.0f;
        }
    }
}

bool PowellOptimization::Minimize(float* point, float* value) {
    const int32_t n = std::max(Dimension, 0);
    *value = MainFunc(point);
    Iterations = 1;
    // A NaN at the start returns before any move, leaving point as it came.
    if (std::isnan(*value)) return false;

    std::vector<float> start(point, point + n);
    std::vector<float> direction(n);
    std::vector<float> extrapolated(n);
    for (;;) {
        const float fp = *value;
        float biggestDecrease = 0.0f;
        int32_t biggest = 0;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) direction[j] = Directions[j * n + i];
            const float before = *value;
            if (!LineMinimize(point, direction.data(), value)) return false;
            if (before - *value > biggestDecrease) {
                biggestDecrease = before - *value;
                biggest = i;
            }
        }
        // Example with Tolerance 0.01: going from -0.9 to -0.9045 gives 0.009 <= 0.01 x 1.8045, so
        // the search has converged.
        if (2.0f * std::fabs(fp - *value) <= Tolerance * (std::fabs(fp) + std::fabs(*value))) return true;
        if (Iterations >= kMaxIterations) return false;

        for (int32_t j = 0; j < n; ++j) {
            extrapolated[j] = 2.0f * point[j] - start[j];
            direction[j] = point[j] - start[j];
            start[j] = point[j];
        }
        const float fe = MainFunc(extrapolated.data());
        // The net move is searched and swapped in only when the extrapolated point beats the
        // sweep's start and Powell's test t < 0 holds. It replaces the column of largest decrease,
        // and the last column moves into that slot; otherwise the directions are kept.
        if (fe < fp) {
            const float a = fp - *value - biggestDecrease;
            const float b = fp - fe;
            const float t = 2.0f * (fp - 2.0f * *value + fe) * a * a - biggestDecrease * b * b;
            if (t < 0.0f) {
                if (!LineMinimize(point, direction.data(), value)) return false;
                for (int32_t j = 0; j < n; ++j) {
                    Directions[j * n + biggest] = Directions[j * n + n - 1];
                    Directions[j * n + n - 1] = direction[j];
                }
            }
        }
        ++Iterations;
    }
}

bool PowellOptimization::LineMinimize(float* point, float* direction, float* value) {
    const int32_t n = Dimension;
    // LineValue reads the line through these pointers; they point at local copies and are cleared
    // before return.
    LineLength = n;
    std::vector<float> linePoint(point, point + n);
    std::vector<float> lineDirection(direction, direction + n);
    LinePoint = linePoint.data();
    LineDirection = lineDirection.data();

    Bracket bracket{};
    float x = 0.0f;
    const bool found = BracketMinimum(&bracket) && BrentMinimize(bracket, &x, value);
    LinePoint = nullptr;
    LineDirection = nullptr;
    if (!found) {
        *value = std::nanf("");
        return false;
    }
    for (int32_t j = 0; j < n; ++j) {
        // direction is scaled in place to the step taken, which is what Minimize stores as the new
        // column after the net-move search.
        direction[j] *= x;
        point[j] += direction[j];
    }
    return true;
}

float PowellOptimization::LineValue(float x) {
    std::vector<float> parameters(LineLength);
    for (int32_t j = 0; j < LineLength; ++j) parameters[j] = LinePoint[j] + x * LineDirection[j];
    return MainFunc(parameters.data());
}

bool PowellOptimization::BracketMinimum(Bracket* bracket) {
    float x0 = 0.0f, x1 = 1.0f;
    float f0 = LineValue(x0), f1 = LineValue(x1);
    if (f1 > f0) {
        std::swap(x0, x1);
        std::swap(f0, f1);
    }
    // With x0 = 0 and x1 = 1, the first trial is x2 = 2.618, one golden step beyond x1.
    float x2 = x1 + kGold * (x1 - x0);
    float f2 = LineValue(x2);
    if (std::isnan(f0) || std::isnan(f1) || std::isnan(f2)) return false;
    while (f1 > f2) {
        const float r = (x1 - x0) * (f1 - f2);
        const float q = (x1 - x2) * (f1 - f0);
        float u =
            x1 - ((x1 - x2) * q - (x1 - x0) * r) / (2.0f * Sign(std::max(std::fabs(q - r), kTiny), q - r));
        const float ulim = x1 + kGrowLimit * (x2 - x1);
        float fu;
        // If u lies between x1 and x2, a value below f2 makes (x1, u, x2) a bracket and one above
        // f1 makes (x0, x1, u) one; otherwise the parabola did not help and a golden step is
        // taken.
        if ((x1 - u) * (u - x2) > 0.0f) {
            fu = LineValue(u);
            if (fu < f2) {
                *bracket = {x1, u, x2, fu};
                return true;
            }
            if (fu > f1) {
                *bracket = {x0, x1, u, f1};
                return true;
            }
            u = x2 + kGold * (x2 - x1);
            fu = LineValue(u);
        } else if ((x2 - u) * (u - ulim) > 0.0f) {
            fu = LineValue(u);
            if (fu < f2) {
                ShiftIn(x1, x2, u, u + kGold * (u - x2));
                ShiftIn(f1, f2, fu, LineValue(u));
            }
        } else if ((u - ulim) * (ulim - x2) >= 0.0f) {
            u = ulim;
            fu = LineValue(u);
        } else {
            u = x2 + kGold * (x2 - x1);
            fu = LineValue(u);
        }
        if (std::isnan(fu)) return false;
        ShiftIn(x0, x1, x2, u);
        ShiftIn(f0, f1, f2, fu);
    }
    *bracket = {x0, x1, x2, f1};
    return true;
}

bool PowellOptimization::BrentMinimize(const Bracket& bracket, float* xMinimum, float* value) {
    // a and b are the bracket's ends in increasing order; x holds the lowest value found, w the
    // second lowest, and v the previous w.
    float a = std::min(bracket.x0, bracket.x2);
    float b = std::max(bracket.x0, bracket.x2);
    float x = bracket.x1, w = x, v = x;
    float fx = bracket.f1, fw = fx, fv = fx;
    float d = 0.0f, e = 0.0f;
    for (int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
        const float xm = 0.5f * (a + b);
        // Example: at x = 1, tol1 is about 2e-4, so the search stops only once b - a is under
        // about 8e-4 and x sits near the midpoint.
        const float tol1 = kLineTolerance * std::fabs(x) + kZeroEpsilon;
        const float tol2 = 2.0f * tol1;
        if (std::fabs(x - xm) <= tol2 - 0.5f * (b - a)) {
            *xMinimum = x;
            *value = fx;
            return true;
        }
        bool golden = true;
        // A parabola through x, w and v is taken only if its step is under half the step before
        // last and lands inside (a, b); otherwise a golden-section step goes into the larger part.
        if (std::fabs(e) > tol1) {
            const float r = (x - w) * (fx - fv);
            float q = (x - v) * (fx - fw);
            float p = (x - v) * q - (x - w) * r;
            q = 2.0f * (q - r);
            if (q > 0.0f) p = -p;
            q = std::fabs(q);
            const float stepBeforeLast = e;
            e = d;
            if (!(std::fabs(p) >= std::fabs(0.5f * q * stepBeforeLast) || p <= q * (a - x) ||
                  p >= q * (b - x))) {
                golden = false;
                d = p / q;
                const float u = x + d;
                if (u - a < tol2 || b - u < tol2) d = Sign(tol1, xm - x);
            }
        }
        if (golden) {
            e = (x >= xm) ? a - x : b - x;
            d = kGoldSection * e;
        }
        const float u = std::fabs(d) >= tol1 ? x + d : x + Sign(tol1, d);
        const float fu = LineValue(u);
        if (std::isnan(fu)) return false;
        // A lower value makes u the new best and cuts the interval at x; a higher one cuts it at u
        // and may keep u as second or third best.
        if (fu <= fx) {
            if (u >= x) {
                a = x;
            } else {
                b = x;
            }
            ShiftIn(v, w, x, u);
            ShiftIn(fv, fw, fx, fu);
        } else {
            if (u < x) {
                a = u;
            } else {
                b = u;
            }
            if (fu <= fw || w == x) {
                ShiftIn(v, w, u);
                ShiftIn(fv, fw, fu);
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    // Even after 100 iterations, the best point so far is returned as a success.
    ShowMessage("Too many iterations in BRENT");
    *xMinimum = x;
    *value = fx;
    return true;
}
