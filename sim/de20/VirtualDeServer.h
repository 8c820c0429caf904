#pragma once

#include "sim/de20/DeServer.h"
#include "sim/vmic/Microscope.h"
#include "sim/vmic/StateSource.h"

namespace de {

// The virtual microscope and a DE server over it in this process, on ephemeral ports of 127.0.0.1, for
// tests of the programs that talk to a DE server.
class VirtualDeServer {
public:
    explicit VirtualDeServer(const vmic::Config& config = vmic::Config(), DeServerOptions options = {})
        : microscope_(config), state_(microscope_), server_(config, state_) {
        options.address = "127.0.0.1";
        options.commandPort = 0;
        options.imagePort = 0;
        running_ = server_.start(options);
    }

    bool running() const { return running_; }
    vmic::Microscope& microscope() { return microscope_; }
    DeServer& server() { return server_; }

private:
    vmic::Microscope microscope_;
    vmic::LocalState state_;
    DeServer server_;
    bool running_ = false;
};

}  // namespace de
