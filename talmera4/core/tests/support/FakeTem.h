#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "protocol/TemMessage.h"
#include "testsupport/InstrumentFakes.h"

namespace instrument_fakes {

// A TEM command port holding a defocus, a stage position and tilt, a high tension, a magnification, a spot
// size and a low-dose mode (any
// number, so tests can give modes a microscope would not), recording every request. Commands in Failing are
// answered by closing the connection.
class FakeTem {
public:
    FakeTem();
    uint16_t port() const { return server_.port(); }
    std::vector<TemMessage> Requests() const;
    void FailCommand(int32_t command);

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
    FakeServer server_;
};

}  // namespace instrument_fakes
