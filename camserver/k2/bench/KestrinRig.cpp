#include "KestrinRig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string BuiltProgram(const std::string& relative) {
    return std::string(T4_BINARY_DIR) + "/" + relative;
}

// N from a row "... <ready>N".
uint16_t PortIn(const std::string& line, const std::string& ready) {
    const auto at = line.find(ready);
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + at + ready.size()));
}

}  // namespace

KestrinRig::KestrinRig(const std::vector<std::string>& edits) {
    const std::string tag = "kestrinbench" + std::to_string(getpid());
    setenv("T4_IPC_NAMESPACE", tag.c_str(), 1);
    registry_ = std::filesystem::temp_directory_path() / ("t4-registry-" + tag);
    setenv("T4_REGISTRY", registry_.c_str(), 1);
    home_ = std::filesystem::temp_directory_path() / tag;
    std::filesystem::create_directories(home_);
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
    std::vector<std::string> arguments = {"--headless", "--home", home_.string(), "--em-port", "0",
                                          "--tv-port",  "0"};
    for (const std::string& edit : edits) arguments.insert(arguments.end(), {"--ui", edit});
    kestrin_ = std::make_unique<testing_support::ServerProcess>(BuiltProgram("camserver/k2/KestrinGatanK2"),
                                                                arguments);
    uint16_t em = 0, tv = 0;
    while (em == 0 || tv == 0) {
        const std::string line = kestrin_->readLine();
        if (line.empty()) {
            std::fprintf(stderr, "KestrinGatanK2 did not start\n");
            return;
        }
        if (const uint16_t port = PortIn(line, "Listening on port: ")) em = port;
        if (const uint16_t port = PortIn(line, "Listening on TV port: ")) tv = port;
    }
    rows_ = std::thread([this] {
        while (!kestrin_->readLine().empty()) {
        }
    });
    emPort_ = em;
    tvPort_ = tv;
}

KestrinRig::~KestrinRig() {
    if (kestrin_) kestrin_->kill();
    if (rows_.joinable()) rows_.join();
    kestrin_.reset();
    host_.reset();
    std::filesystem::remove_all(registry_);
    std::filesystem::remove_all(home_);
}
