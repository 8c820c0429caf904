#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The CTF library's file name and entry: ELF exports the plain C name with the twenty pointer arguments.
inline constexpr const char* kCtfLibraryName = "libctffind33.so";
inline constexpr const char* kCtfEntryName = "CTFFIND3";

// The twenty arguments of one call, in their order; the run fills the inputs, the library the results and
// the spectrum (tileSize x tileSize floats).
struct CtfCall {
    const float* image = nullptr;
    int32_t nx = 0, ny = 0;
    float cs = 0, ht = 0, wgh = 0, mag = 0, pixelSize = 0;
    int32_t box = 0;
    float resMin = 0, resMax = 0, dfMin = 0, dfMax = 0, dfStep = 0;
    float df1 = 0, df2 = 0, angast = 0, cc = 0;
    int32_t flag = 1;
    float* spectrum = nullptr;
};

enum class CtfCallResult { Called, NotLoaded, NoEntry };

// The library file a run loads: the one beside the executable when it is there, else the bare name for
// the dynamic loader's search.
std::string CtfLibraryPath(const std::filesystem::path& executableFolder);

// Loads the library, calls its entry once and frees it again, so a replaced library file is picked up by
// the next call. The library is not called when it lacks the entry.
CtfCallResult CallCtfFind(const std::string& library, CtfCall* call);
