#pragma once

#include <atomic>
#include <cstdint>

#include "protocol/CameraServerClient.h"
#include "talmera4/core/ReplyLimits.h"

// Talmera4's camera client: the protocol's client with the reply limits scaled as the environment asks, and
// the flag of the last request that the camera modules set and test.
struct CCameraClient : CameraServerClient {
    CCameraClient() {
        EmFirstChunkMargin = ScaledLimit(kEmFirstChunkMargin);
        EmChunkTimeout = ScaledLimit(kEmChunkLimit);
        TvReceiveTimeout = ScaledLimit(kTvFrameLimit);
    }

    std::atomic<uint8_t> RequestFailed{0};  // set and tested by the camera modules, not by the client
};
