#pragma once

#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "testsupport/camserver/ServerFixture.h"

// The client of the camera-server protocol, pointed at a camera server's ports on 127.0.0.1.
struct ServerClient {
    explicit ServerClient(const ServerFixture& server) {
        CameraIP.Set("127.0.0.1");
        camera.EmPort = server.EmPort();
        camera.TvPort = server.TvPort();
    }
    CameraServerClient camera;
};
