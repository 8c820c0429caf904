#pragma once

#include <cstdint>

namespace bench {

// Registers `name`: a whole side x side float EM image through the camera client from the camera server
// listening on `port` on this machine, from the request to the last byte in the client, in milliseconds of
// real time with the bytes per second. One image is taken before the timing, so a server that renders or
// prepares an image once does so outside it.
void RegisterEmImageThroughClient(const char* name, uint16_t port, int side, int exposureMs);

}  // namespace bench
