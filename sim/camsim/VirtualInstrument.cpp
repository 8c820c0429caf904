/*
 * Builds the microscope, its shared state, a TEM server and a camera server. It starts both
 * servers on loopback ephemeral ports and stops them camera first.
 */
#include "sim/camsim/VirtualInstrument.h"

namespace vmic {

namespace {

// The caller's camera options are kept except address and ports, which are forced to loopback and
// ephemeral.
CameraServerOptions onEphemeralPorts(CameraServerOptions options) {
    options.address = "127.0.0.1";
    options.emPort = 0;
    options.tvPort = 0;
    return options;
}

}  // namespace

VirtualInstrument::VirtualInstrument(const Config& config, const CameraServerOptions& cameraOptions)
    : microscope_(config), state_(microscope_), tem_(microscope_), camera_(config, state_) {
    // Short-circuit: the camera is not started if the TEM server fails, and running_ stays false.
    running_ = tem_.start(OnEphemeralTemPorts()) && camera_.start(onEphemeralPorts(cameraOptions));
}

VirtualInstrument::~VirtualInstrument() {
    camera_.stop();
    tem_.stop();
}

}  // namespace vmic
