#pragma once

// A camera host with the plug-in registered and running, as a client's tests need it: the module
// registered with the registration tool, dmhost started with a log and a dump folder of its own, and
// the client's shared image memory (filled with 0xA5, valid word 0xDEADBEEF) and DataReady event.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"
#include "testsupport/ChildProcess.h"

namespace marlccd_test {

std::string ModulePath();
// The module for older hosts, which has the same ProgID: register it in a registry folder of its own.
std::string Module32Path();

class RunningHost {
public:
    // Extra dmhost options (faults, version); `memoryBytes` 0 makes no shared memory; `module` is the
    // plug-in registered and loaded.
    explicit RunningHost(std::vector<std::string> options = {}, std::uint64_t memoryBytes = 4u << 20,
                         const std::string& module = ModulePath());
    ~RunningHost();

    ChildProcess& host() { return *host_; }
    // The first line dmhost printed ("ready" once the plug-in runs).
    const std::string& firstLine() const { return firstLine_; }

    std::vector<std::string> logLines() const;
    // Host-log lines from `from` on that start with `prefix`.
    std::vector<std::string> callsSince(std::size_t from, const std::string& prefix = "") const;
    // The bytes of the newest dump of this kind ("image", "frame", "gain", "view", "defects").
    std::vector<std::uint8_t> newestDump(const std::string& kind) const;
    std::size_t dumpCount(const std::string& kind) const;
    // Every dump of this kind, in the order the host made them.
    std::vector<std::vector<std::uint8_t>> dumps(const std::string& kind) const;
    // A folder of this host's own for the files a test makes.
    const std::filesystem::path& folder() const { return folder_; }

    std::byte* memory() { return memory_->data(); }
    std::uint64_t memorySize() const { return memory_->size(); }
    std::uint32_t word(std::size_t offset) const;
    float elapsedWord() const;
    std::uint64_t signals() const { return event_->setCount(); }
    // True when every byte from `from` to the end of the memory is still 0xA5.
    bool untouchedFrom(std::uint64_t from) const;
    void refill();

private:
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> host_;
    std::string firstLine_;
    std::unique_ptr<win::SharedMemory> memory_;
    std::unique_ptr<win::NamedEvent> event_;
};

}  // namespace marlccd_test
