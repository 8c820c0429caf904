#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dm/HostAbi.h"
#include "sim/dmhost/CallLog.h"
#include "sim/dmhost/Faults.h"
#include "sim/dmhost/VirtualK2.h"

namespace dmhost {

struct HostSettings {
    std::uint32_t version = DmVersion(3, 10, 0);
    bool realTime = false;  // exposures take their time, view frames come at the exposure's pace
    Faults faults;
    std::string logPath;
    bool logThreads = false;  // each call's log line ends " [main]" on the host's main thread, else " [call]"
    std::filesystem::path dumpDir;
    double readoutX = 0.0, readoutY = 0.0;  // what cm_ccd_getsize reports; 0: the sensor's size
};

// The host's services over one virtual camera: the table handed to the plug-in, whose functions serve
// any thread. One per process.
class HostServices {
public:
    HostServices(const HostSettings& settings, std::unique_ptr<VirtualK2> camera);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    const DmHostTable* table() const { return &table_; }
    CallLog& log();
    // Lets held asynchronous movie frames be processed (the dose-fraction hold fault).
    void releaseFrames();

private:
    DmHostTable table_{};
};

}  // namespace dmhost
