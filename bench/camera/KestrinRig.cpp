/*
 * Sets up the camera host with the plug-in and the KestrinGatanK2 server for a benchmark, one step
 * at a time: a private COM environment, a per-process home folder holding the settings file,
 * registration of the plug-in module, the host process, then the server on ephemeral ports. Any
 * failed step prints to stderr and returns early. Both ports then stay zero, so Ready() reports
 * false. The destructor kills the server, releases the host and removes the folder.
 */
#include "KestrinRig.h"

#include <unistd.h>

#include <cstdio>

#include "bench/support/Programs.h"
#include "platform/win/SettingsRecord.h"
#include "testsupport/PrivateComEnvironment.h"

KestrinRig::KestrinRig(const ServerSettingsRecord& settings) {
    UsePrivateComEnvironment("kestrinbench");
    // The process id in the folder name keeps runs that happen at the same time out of each
    // other's folders.
    home_ = std::filesystem::temp_directory_path() / ("kestrinbench" + std::to_string(getpid()));
    std::filesystem::create_directories(home_);
    if (!win::SaveSettingsRecord(home_ / "K2CameraSetting.dat", settings)) {
        std::fprintf(stderr, "the settings of KestrinGatanK2 were not written\n");
        return;
    }
    const std::string module = bench::BuiltProgram("plugin/marlccd/libMarlCCD.so");
    ChildProcess registration({bench::BuiltProgram("plugin/regsvr/marlccd-regsvr"), module});
    // A missing first line becomes "", which holds no "succeeded", so a registrar that prints
    // nothing counts as a failure.
    if (registration.readLine().value_or("").find("succeeded") == std::string::npos) {
        std::fprintf(stderr, "the camera plug-in was not registered\n");
        return;
    }
    host_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{bench::BuiltProgram("sim/dmhost/dmhost"),
                                                                "--plugin", module, "--sensor", "4096x4096"},
                                       ChildOptions::Server());
    if (host_->readLine() != "ready") {
        std::fprintf(stderr, "the camera host with the plug-in did not start\n");
        return;
    }
    kestrin_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bench::BuiltProgram("camserver/k2/KestrinGatanK2"), "--headless", "--home",
                                 home_.string(), "--em-port", "0", "--tv-port", "0"},
        ChildOptions::Server());
    uint16_t em = 0, tv = 0;
    // The two port lines may come in either order, so the loop runs until both are found; an empty
    // line ends it as a failure.
    while (em == 0 || tv == 0) {
        const std::string line = kestrin_->readLine().value_or("");
        if (line.empty()) {
            std::fprintf(stderr, "KestrinGatanK2 did not start\n");
            return;
        }
        if (const uint16_t port = bench::PortIn(line, "Listening on port: ")) em = port;
        if (const uint16_t port = bench::PortIn(line, "Listening on TV port: ")) tv = port;
    }
    kestrin_->drainOutput();
    // The ports are stored only once both are known, so any early return above leaves Ready()
    // false.
    emPort_ = em;
    tvPort_ = tv;
}

KestrinRig::~KestrinRig() {
    // The server may never have been created if the constructor returned early, hence the check
    // before kill.
    if (kestrin_) kestrin_->kill();
    kestrin_.reset();
    host_.reset();
    std::filesystem::remove_all(home_);
}
