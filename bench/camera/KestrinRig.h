#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camserver/k2/K2Settings.h"
#include "testsupport/ChildProcess.h"

// The camera host with the camera plug-in, registered in a registry of the benchmark's own, and
// KestrinGatanK2 headless on ephemeral ports in a folder of its own, started with the given settings. The
// program's rows are read on, so it never waits for its output.
class KestrinRig {
public:
    explicit KestrinRig(const ServerSettingsRecord& settings);
    ~KestrinRig();
    KestrinRig(const KestrinRig&) = delete;
    KestrinRig& operator=(const KestrinRig&) = delete;

    // Both programs run and KestrinGatanK2 listens on both ports; otherwise a message went to stderr.
    bool Ready() const { return emPort_ != 0 && tvPort_ != 0; }
    uint16_t EmPort() const { return emPort_; }
    uint16_t TvPort() const { return tvPort_; }
    // The program's folder, where a benchmark may put its files.
    const std::filesystem::path& Home() const { return home_; }

private:
    std::filesystem::path home_;
    std::unique_ptr<ChildProcess> host_;
    std::unique_ptr<ChildProcess> kestrin_;
    uint16_t emPort_ = 0;
    uint16_t tvPort_ = 0;
};
