#pragma once

#include <cstdint>

// Where the optimiser's messages go ("Wrong number of MainFunc arguments.", "Too many iterations in BRENT").
// The default prints the text to stderr and returns at once, so a worker thread never blocks on it.
using PowellMessageHandler = void (*)(const char* text);

// Installs a handler for every optimiser of the process; nullptr restores the default.
void SetPowellMessageHandler(PowellMessageHandler handler);

// Minimises MainFunc over a float parameter vector by Powell's direction-set method with Brent line
// searches, in single precision. All temporaries are local to a call or members of the object, so two
// objects can be used on two threads at the same time.
class PowellOptimization {
public:
    PowellOptimization() = default;
    PowellOptimization(const PowellOptimization&) = delete;
    PowellOptimization& operator=(const PowellOptimization&) = delete;

    // The objective; the base returns 0.
    virtual float MainFunc(float* parameters);
    virtual ~PowellOptimization();

    // Allocates n x n directions and n free flags (all 1) and resets the directions; n <= 0 leaves both
    // empty, sets the dimension to 0 and shows "Wrong number of MainFunc arguments.".
    void SetDimension(int32_t n);

    // Unit vectors for the free parameters, the zero vector for a fixed one.
    void ResetDirections();

    // point: n values, in: start, out: minimum. True when converged; false after 100 iterations or as
    // soon as the objective is not a number.
    bool Minimize(float* point, float* value);

    float* Directions = nullptr;  // n x n, row-major; direction i is column i
    int32_t Iterations = 0;
    int32_t Dimension = 0;
    float Tolerance = 0.01f;
    uint8_t* FreeFlags = nullptr;
    int32_t LineLength = 0;
    float* LinePoint = nullptr;      // only during one line search
    float* LineDirection = nullptr;  // only during one line search

private:
    struct Bracket {
        float x0, x1, x2;
        float f1;
    };

    // Moves point to the minimum along direction (scaled by the step taken); false on a NaN value.
    bool LineMinimize(float* point, float* direction, float* value);
    float LineValue(float x);
    bool BracketMinimum(Bracket* bracket);
    bool BrentMinimize(const Bracket& bracket, float* xMinimum, float* value);
};
