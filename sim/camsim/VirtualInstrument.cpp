#include "sim/camsim/VirtualInstrument.h"

#include "talmera4/core/ServerAddresses.h"

namespace vmic {

namespace {

CameraServerOptions onEphemeralPorts(CameraServerOptions options) {
    options.address = "127.0.0.1";
    options.emPort = 0;
    options.tvPort = 0;
    return options;
}

}  // namespace

VirtualInstrument::VirtualInstrument(const Config& config, const CameraServerOptions& cameraOptions)
    : microscope_(config), state_(microscope_), tem_(microscope_), camera_(config, state_) {
    running_ = tem_.start(OnEphemeralTemPorts()) && camera_.start(onEphemeralPorts(cameraOptions));
}

void VirtualInstrument::attach(CCameraClient& camera, CTemClient& tem) const {
    CameraIP.Set(address());
    TemIP.Set(address());
    camera.EmPort = emPort();
    camera.TvPort = tvPort();
    tem.CommandPort = temCommandPort();
    tem.QueryPort = temQueryPort();
}

VirtualInstrument::~VirtualInstrument() {
    camera_.stop();
    tem_.stop();
}

}  // namespace vmic
