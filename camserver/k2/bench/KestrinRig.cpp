/*
 * Starts the benchmark's camera-server setup: an IPC namespace and registry folder named by the
 * process id, a home folder with the settings file, the camera plug-in registered and loaded in
 * the simulated camera host, and the KestrinGatanK2 server on ephemeral ports whose numbers are
 * read from its output. Each failing step prints a line and returns early; the destructor takes
 * all of it down again.
 */
#include "KestrinRig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "camserver/common/SettingsRecord.h"

namespace {

std::string BuiltProgram(const std::string& relative) {
    return std::string(T4_BINARY_DIR) + "/" + relative;
}

// N from a row "... <ready>N".
uint16_t PortIn(const std::string& line, const std::string& ready) {
    // Returns 0 when the marker is missing; e.g. "Listening on port: 6003" gives 6003, while a TV
    // row never matches the EM marker because "TV " sits between its words.
    const auto at = line.find(ready);
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + at + ready.size()));
}

}  // namespace

KestrinRig::KestrinRig(const ServerSettingsRecord& settings) {
    const std::string tag = "kestrinbench" + std::to_string(getpid());
    setenv("T4_IPC_NAMESPACE", tag.c_str(), 1);
    registry_ = std::filesystem::temp_directory_path() / ("t4-registry-" + tag);
    setenv("T4_REGISTRY", registry_.c_str(), 1);
    home_ = std::filesystem::temp_directory_path() / tag;
    std::filesystem::create_directories(home_);
    if (!SaveSettingsRecord(home_ / "K2CameraSetting.dat", settings)) {
        std::fprintf(stderr, "the settings of KestrinGatanK2 were not written\n");
        return;
    }
    const std::string module = BuiltProgram("plugin/marlccd/libMarlCCD.so");
    testing_support::ServerProcess registration(BuiltProgram("plugin/regsvr/marlccd-regsvr"), {module});
    if (registration.readLine().find("succeeded") == std::string::npos) {
        std::fprintf(stderr, "the camera plug-in was not registered\n");
        return;
    }
    host_ = std::make_unique<testing_support::ServerProcess>(
        BuiltProgram("sim/dmhost/dmhost"),
        std::vector<std::string>{"--plugin", module, "--sensor", "4096x4096"});
    if (host_->readLine() != "ready") {
        std::fprintf(stderr, "the camera host with the plug-in did not start\n");
        return;
    }
    kestrin_ = std::make_unique<testing_support::ServerProcess>(
        BuiltProgram("camserver/k2/KestrinGatanK2"),
        std::vector<std::string>{"--headless", "--home", home_.string(), "--em-port", "0", "--tv-port", "0"});
    uint16_t em = 0, tv = 0;
    // Rows are read until both ports have appeared; an empty row means the server's output ended
    // before that.
    while (em == 0 || tv == 0) {
        const std::string line = kestrin_->readLine();
        if (line.empty()) {
            std::fprintf(stderr, "KestrinGatanK2 did not start\n");
            return;
        }
        if (const uint16_t port = PortIn(line, "Listening on port: ")) em = port;
        if (const uint16_t port = PortIn(line, "Listening on TV port: ")) tv = port;
    }
    // Keeps reading the server's remaining rows until its output ends.
    rows_ = std::thread([this] {
        while (!kestrin_->readLine().empty()) {
        }
    });
    // The ports are stored only once every step has succeeded.
    emPort_ = em;
    tvPort_ = tv;
}

KestrinRig::~KestrinRig() {
    // Killing the server first ends its output, so the reading thread's loop finishes and join
    // returns.
    if (kestrin_) kestrin_->kill();
    if (rows_.joinable()) rows_.join();
    kestrin_.reset();
    host_.reset();
    std::filesystem::remove_all(registry_);
    std::filesystem::remove_all(home_);
}
