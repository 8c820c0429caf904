#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/vmic/Microscope.h"
#include "sim/vmic/Snapshot.h"

namespace vmic {

// Where a camera stand-in learns the microscope's state when an exposure starts.
class StateSource {
public:
    virtual ~StateSource() = default;
    // Nothing when the state cannot be had (TEM server unreachable).
    virtual std::optional<Snapshot> read() = 0;
};

// The microscope in the same process.
class LocalState : public StateSource {
public:
    explicit LocalState(const Microscope& microscope) : microscope_(microscope) {}
    std::optional<Snapshot> read() override { return microscope_.snapshot(); }

private:
    const Microscope& microscope_;
};

// A TEM server asked over its protocol, with the simulator-only requests, on its state port.
class RemoteState : public StateSource {
public:
    RemoteState(std::string address, uint16_t port) : address_(std::move(address)), port_(port) {}
    std::optional<Snapshot> read() override;

    // Each request, sent and answered, on a server that answers at once.
    static constexpr std::chrono::milliseconds kReplyTime{10000};

private:
    std::optional<TemMessage> ask(int32_t command) const;

    std::string address_;
    uint16_t port_;
};

}  // namespace vmic
