#pragma once

// The two camera servers' shapes with nothing of theirs inside: each answers the camera protocol's EM request
// with a side x side float image in its 1 MiB chunks, each acknowledged. What such a server takes is the
// bound that the shape itself sets on this machine, between the raw ceiling (no protocol, one copy in flight)
// and the server (its camera, its settings and its log besides).

#include <cstdint>

#include "ForkedServer.h"

namespace bench {

// KestrinGatanK2's shape: the image is first copied whole into a shared mapping (the camera plug-in's copy,
// which hands the image over only when the camera call returns), and only then sent from there.
class BareCopyThenSend {
public:
    explicit BareCopyThenSend(int side);
    uint16_t port() const { return server_.port(); }

private:
    ForkedServer server_;
};

// KestrinDE20's shape: another process streams the image's 16-bit counts over loopback; each piece is
// widened to float as it arrives, and a second thread sends every chunk as soon as it is whole.
class BareWidenWhileSending {
public:
    explicit BareWidenWhileSending(int side);
    uint16_t port() const { return server_.port(); }

private:
    ForkedServer counts_;
    ForkedServer server_;
};

}  // namespace bench
