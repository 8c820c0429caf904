// A camera command the servers accept describes an image inside the sensor whose byte count fits in a
// signed 32-bit integer; config lines never crash the parser.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/vmic/Cameras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= kCameraCommandSize) {
        const CameraCommand command = DecodeCameraCommand(data);
        if (CommandFitsSensor(command, 4096, 4096)) {
            const CameraImageSize image = ImageSizeOf(command);
            if (image.width < 1 || image.height < 1 || image.width > 4096 || image.height > 4096)
                std::abort();
        }
        data += kCameraCommandSize;
        size -= kCameraCommandSize;
    }
    vmic::Config config;
    std::string error;
    vmic::ApplyConfigLine(config, std::string(reinterpret_cast<const char*>(data), size), error);
    return 0;
}
