#pragma once

#include <chrono>

// How long the client library stand-in waits for the DE server: each call, sent and answered, and each
// image. The defaults suit a server that answers at once; a test whose simulated DE server renders its
// images on a loaded machine gives the library longer, before it connects.
struct DeClientLimits {
    std::chrono::milliseconds call{10000};
    std::chrono::milliseconds image{60000};
};

// The limits of every later call in this process.
void SetDeClientLimits(const DeClientLimits& limits);
