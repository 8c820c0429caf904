#pragma once

#include <string>

#include "protocol/ServerAddresses.h"
#include "sim/camsim/CameraServer.h"
#include "sim/temserver/TemServer.h"
#include "sim/vmic/Microscope.h"

namespace vmic {

// The virtual microscope with its TEM server and a camera server in this process, on ephemeral ports of
// 127.0.0.1, for tests of the programs that talk to them.
class VirtualInstrument {
public:
    explicit VirtualInstrument(const Config& config = Config(),
                               const CameraServerOptions& cameraOptions = {});
    ~VirtualInstrument();

    bool running() const { return running_; }
    std::string address() const { return "127.0.0.1"; }
    uint16_t temCommandPort() const { return tem_.commandPort(); }
    uint16_t temQueryPort() const { return tem_.queryPort(); }
    uint16_t emPort() const { return camera_.emPort(); }
    uint16_t tvPort() const { return camera_.tvPort(); }

    // Points a camera client and a TEM client here: publishes the address as CameraIP and TemIP and sets the
    // clients' ports.
    template <class CameraClient, class TemClient>
    void attach(CameraClient& camera, TemClient& tem) const {
        CameraIP.Set(address());
        TemIP.Set(address());
        camera.EmPort = emPort();
        camera.TvPort = tvPort();
        tem.CommandPort = temCommandPort();
        tem.QueryPort = temQueryPort();
    }

    Microscope& microscope() { return microscope_; }
    CameraServer& camera() { return camera_; }

private:
    Microscope microscope_;
    LocalState state_;
    TemServer tem_;
    CameraServer camera_;
    bool running_ = false;
};

}  // namespace vmic
