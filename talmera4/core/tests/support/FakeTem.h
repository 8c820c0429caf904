#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "protocol/TemMessage.h"
#include "testsupport/InstrumentFakes.h"

namespace instrument_fakes {

// A TEM command port holding a defocus, a stage position and tilt, a high tension, a magnification, a spot
// size and a low-dose mode (any
// number, so tests can give modes a microscope would not), recording every request. A failing command is
// answered by closing the connection, as a server that dies in the request leaves it; a held one is not
// answered at all: its connection stays open until the client closes it.
class FakeTem {
public:
    FakeTem();
    uint16_t port() const { return server_.port(); }
    std::vector<TemMessage> Requests() const;
    void FailCommand(int32_t command);
    void HoldCommand(int32_t command);
    // Waits until a request of a held command has come; false when none came within the limit.
    bool WaitForHeld(std::chrono::milliseconds limit);

    std::atomic<double> Defocus{0.0};  // metres, the TEM's sign
    std::atomic<double> StageX{0.0}, StageY{0.0}, StageZ{0.0};
    std::atomic<double> StageAlpha{0.0};  // degrees
    std::atomic<int16_t> HighTension{300};
    std::atomic<int32_t> Magnification{59000};
    std::atomic<int16_t> Spot{5};
    std::atomic<int32_t> LowDoseMode{0};

private:
    mutable std::mutex mutex_;
    std::vector<TemMessage> requests_;
    std::set<int32_t> failing_;
    std::set<int32_t> holding_;
    std::condition_variable heldArrived_;
    int held_ = 0;
    FakeServer server_;
};

}  // namespace instrument_fakes
