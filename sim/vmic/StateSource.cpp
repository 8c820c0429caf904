/*
 * Builds a Snapshot from a remote TEM server by sending four simulator requests, each on its own
 * connection, and copying the reply fields into the snapshot. If any request fails to send or to
 * be answered in time, or any reply value is not finite, read returns nothing rather than a
 * partial state.
 */
#include "sim/vmic/StateSource.h"

#include <cmath>

#include "platform/win/Socket.h"
#include "sim/vmic/SimCommands.h"

namespace vmic {

std::optional<TemMessage> RemoteState::ask(int32_t command) const {
    platform::TcpSocket socket = platform::TcpSocket::connect(address_, port_);
    // One deadline covers both the send and the whole reply, so a request takes at most
    // kReplyTime.
    const platform::Deadline deadline = platform::DeadlineAfter(kReplyTime);
    TemMessage request;
    request.command = command;
    const TemMessageBytes bytes = EncodeTemMessage(request);
    // The reply buffer has the fixed record size, and receiveExactly waits for all of it before
    // decoding.
    TemMessageBytes reply;
    if (!socket.sendAll(bytes.data(), bytes.size(), deadline) ||
        !socket.receiveExactly(reply.data(), reply.size(), deadline)) {
        return std::nullopt;
    }
    return DecodeTemMessage(reply.data());
}

std::optional<Snapshot> RemoteState::read() {
    const auto stage = ask(SIM_GET_ACTUAL_STAGE_XY);
    const auto height = ask(SIM_GET_ACTUAL_STAGE_Z_ALPHA);
    const auto optics = ask(SIM_GET_OPTICS);
    const auto shift = ask(SIM_GET_DIFF_BEAM_SHIFT);
    // All four requests are sent before any result is checked, so one failure does not stop the
    // later requests.
    if (!stage || !height || !optics || !shift) return std::nullopt;
    for (double v : {stage->value1, stage->value2, height->value1, height->value2, optics->value1,
                     optics->value2, shift->value1, shift->value2}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    Snapshot state;
    state.stageX = stage->value1;
    state.stageY = stage->value2;
    state.stageZ = height->value1;
    state.tiltDeg = height->value2;
    state.defocus = optics->value1;
    state.intensity = optics->value2;
    // High tension, low-dose mode and the beam flag come from the other fields of the same optics
    // reply.
    state.highTensionKv = optics->shortValue;
    state.lowDoseMode = optics->mode;
    state.beamOnCamera = optics->flag != 0;
    state.diffShiftX = shift->value1;
    state.diffShiftY = shift->value2;
    return state;
}

}  // namespace vmic
