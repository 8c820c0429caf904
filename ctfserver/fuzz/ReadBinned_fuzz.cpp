// Any bytes as an announced MRC file: opening, checking and binning it never reads outside the file or
// allocates more than the file can fill.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ctfserver/ImageFile.h"
#include "ctfserver/ReadBinned.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/readbinned_fuzz_" + std::to_string(::getpid()) + ".mrc";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    // The last bytes choose the binning and the trim.
    const int32_t binning = size > 0 ? static_cast<int8_t>(data[size - 1]) : 1;
    const float trim = size > 1 ? static_cast<float>(data[size - 2] % 60) : 0.0f;
    MRC mrc;
    int64_t fileSize = 0;
    if (OpenImageFile(path, std::nullopt, &mrc, &fileSize) == ImageOpen::Opened) {
        ReadBinned(mrc, binning, trim, fileSize);
        mrc.close();
    }
    return 0;
}
