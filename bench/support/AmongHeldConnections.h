#pragma once

#include <cstdint>

namespace bench {

// Registers `name`: one request of a good camera client, a TV frame (tv) or a 512 x 512 float EM image of
// exposureMs, while 16 idle connections (connected, silent) and 16 dribbling ones (part of a command sent,
// the rest never) are open to the port it asks, in milliseconds of real time from the request to the last
// byte. The held connections are opened anew, outside the timing, for every request.
void RegisterAmongHeldConnections(const char* name, uint16_t port, bool tv, int exposureMs);

}  // namespace bench
