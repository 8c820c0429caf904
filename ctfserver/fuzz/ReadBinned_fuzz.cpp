// An announced MRC file of any header words and data: opening, checking and binning it never reads outside
// the file or allocates more than the file can fill. The input gives nx, ny, nz, mode and the extended
// header's size (five little-endian words), then binning and trim (two bytes), then the file's data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ctfserver/ImageFile.h"
#include "ctfserver/ReadBinned.h"

namespace {

// The one file every input is written to, removed when the fuzzer ends.
struct FuzzFile {
    ~FuzzFile() { std::remove(path.c_str()); }
    const std::string path = "/tmp/readbinned_fuzz_" + std::to_string(::getpid()) + ".mrc";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kWords = 20, kChoices = 2;
    if (size < kWords + kChoices) return 0;
    std::vector<uint8_t> file(1024, 0);
    std::memcpy(file.data(), data, 16);           // nx, ny, nz, mode
    std::memcpy(file.data() + 92, data + 16, 4);  // nsymbt
    file.insert(file.end(), data + kWords + kChoices, data + size);
    static const FuzzFile fuzzFile;
    const std::string& path = fuzzFile.path;
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    const int32_t binning = static_cast<int8_t>(data[kWords]);
    const float trim = static_cast<float>(data[kWords + 1] % 60);
    MRC mrc;
    int64_t fileSize = 0;
    if (OpenImageFile(path, std::nullopt, &mrc, &fileSize) == ImageOpen::Opened) {
        ReadBinned(mrc, binning, trim, fileSize);
        mrc.close();
    }
    return 0;
}
