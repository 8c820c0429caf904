#pragma once

#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"
#include "testsupport/camserver/ServerFixture.h"

// The camera client of the operator program, pointed at a camera server's ports on 127.0.0.1.
struct ServerClient {
    explicit ServerClient(const ServerFixture& server) {
        CameraIP.Set("127.0.0.1");
        camera.EmPort = server.EmPort();
        camera.TvPort = server.TvPort();
    }
    CCameraClient camera;
};
