// dmhost: the camera host stand-in. Loads a camera plug-in, links it to host services over a virtual
// K2 camera, starts and runs it, and closes it on SIGTERM, SIGINT or "quit" on standard input (or its end);
// with --no-stdin it leaves standard input alone and runs until a signal.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "platform/com/Runtime.h"
#include "platform/shell/StopSignals.h"
#include "sim/dmhost/HostServices.h"
#include "sim/dmhost/PlugInModule.h"
#include "sim/vmic/CommandLine.h"
#include "sim/vmic/EmTruthLine.h"
#include "sim/vmic/Microscope.h"

namespace {

// "3.10.0" as the host's version number.
std::optional<std::uint32_t> parseVersion(const std::string& text) {
    unsigned major = 0, minor = 0, patch = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &end) != 3 || major > 255 ||
        minor > 255 || patch > 255) {
        return std::nullopt;
    }
    return DmVersion(major, minor, patch);
}

// "X x Y" as two positive numbers.
bool parsePair(const std::string& text, double& a, double& b) {
    char end = 0;
    return std::sscanf(text.c_str(), "%lfx%lf%c", &a, &b, &end) == 2 && a > 0 && b > 0;
}

// A whole line from standard input when one arrived ("quit" when the input ended).
std::optional<std::string> nextCommand(std::string& pending) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return std::nullopt;
    char c = 0;
    if (read(0, &c, 1) != 1) return "quit";
    if (c != '\n') {
        pending += c;
        return std::nullopt;
    }
    return std::exchange(pending, {});
}

struct Options {
    std::string plugin;
    std::string temAddress;
    uint16_t temPort = 0;  // 0: the microscope lives in this process
    bool ramp = true;
    bool noStdin = false;
    bool printEmTruth = false;
    dmhost::HostSettings settings;
    vmic::Config config;
};

// The command line into options. Nothing when the program goes on; otherwise its exit code.
std::optional<int> readOptions(int argc, char** argv, Options& options) {
    options.config.emSensorWidth = 3838;
    options.config.emSensorHeight = 3710;
    dmhost::HostSettings& settings = options.settings;
    shell::CommandLine line(
        "dmhost", "Loads a camera plug-in and serves it a virtual K2 camera, as the camera host does.\n");
    line.Text("--plugin", "FILE", options.plugin, "the plug-in module to load (required)");
    line.Value(
        "--version", "X.Y.Z",
        [&settings](const std::string& value, std::string* error) {
            const auto version = parseVersion(value);
            if (version) settings.version = *version;
            if (!version) *error = "bad version " + value;
            return version.has_value();
        },
        "the host version the plug-in sees (default 3.10.0)");
    vmic::AddConfigOption(line, options.config, "microscope and camera settings, lines of key = value");
    vmic::AddSensorOption(line, options.config, "the camera's sensor in pixels (default 3838x3710)");
    line.Value(
        "--readout", "XxY",
        [&settings](const std::string& value, std::string* error) {
            if (parsePair(value, settings.readoutX, settings.readoutY)) return true;
            *error = "bad readout size " + value;
            return false;
        },
        "what the camera reports as its size to scripts (default the sensor's)");
    vmic::AddTemStateOption(line, options.temAddress, options.temPort,
                            "read the microscope's state from temsim's state port (default: local)");
    vmic::AddPatternOption(
        line, "ramp|scene", options.ramp,
        "ramp: row x 4096 + column (+ frame), bytes (row + column + frame) & 255; scene: rendered");
    line.Flag("--no-stdin", options.noStdin,
              "leave standard input alone (run in the background or from a script): only SIGTERM or SIGINT "
              "closes it");
    vmic::AddEmTruthOption(line, options.printEmTruth);
    line.Flag("--real-time", settings.realTime, "exposures and view frames take their time");
    line.Text("--log", "FILE", settings.logPath, "write every host call and script to FILE");
    line.Flag("--log-threads", settings.logThreads,
              "end each call's log line with [main] on the host's main thread, else [call]");
    line.Value(
        "--dump-dir", "DIR",
        [&settings](const std::string& value, std::string*) {
            settings.dumpDir = value;
            return true;
        },
        "write every buffer handed to the plug-in to DIR, numbered");
    line.Value(
        "--fault", "F",
        [&settings](const std::string& value, std::string* error) {
            if (settings.faults.apply(value)) return true;
            *error = "unknown fault " + value;
            return false;
        },
        "acquire-error, no-gain-ref, hwcorr-refused, stack-short=N, frame-error=N, view-stall, "
        "no-dosefrac-class, script-error, defects=N, no-version, short-images, dosefrac-hold; repeatable");
    line.Note(
        "Prints \"ready\" once the plug-in runs and \"closed\" after it closed. Standard input takes "
        "\"quit\" and \"release-frames\", which ends the dosefrac-hold fault; its end closes it as \"quit\" "
        "does.\n" +
        vmic::EmTruthNote());
    if (auto exit = line.Parse(argc, argv)) return exit;
    if (options.plugin.empty()) {
        std::cerr << "dmhost: --plugin is required\n" << line.Usage();
        return 2;
    }
    return std::nullopt;
}

// The virtual K2 over temsim's state, or over a microscope of this process, which microscope then holds.
std::unique_ptr<dmhost::VirtualK2> makeCamera(const Options& options,
                                              std::unique_ptr<vmic::Microscope>& microscope) {
    std::unique_ptr<vmic::StateSource> state;
    if (options.temPort != 0) {
        state = std::make_unique<vmic::RemoteState>(options.temAddress, options.temPort);
    } else {
        microscope = std::make_unique<vmic::Microscope>(options.config);
        state = std::make_unique<vmic::LocalState>(*microscope);
    }
    auto camera = std::make_unique<dmhost::VirtualK2>(
        options.config, options.ramp ? dmhost::VirtualK2::Pattern::Ramp : dmhost::VirtualK2::Pattern::Scene,
        std::move(state));
    if (options.printEmTruth) camera->onEmTruth(vmic::PrintEmTruth);
    return camera;
}

// Serves the plug-in's calls until a signal, "quit" or the end of standard input.
void serveUntilClosed(const shell::StopSignals& signals, dmhost::HostServices& services, bool noStdin) {
    std::atomic<bool> stop{false};
    shell::SignalThread signalThread(signals, [&stop] { stop = true; });
    std::string pending;
    while (!stop) {
        // Without standard input the wait for the calls paces the loop.
        com::pumpApartmentCalls(noStdin ? 50 : 0);
        if (noStdin) continue;
        const auto command = nextCommand(pending);
        if (command == "quit") break;
        if (command == "release-frames") services.releaseFrames();
    }
}

}  // namespace

int main(int argc, char** argv) {
    shell::StopSignals signals;
    Options options;
    if (auto exit = readOptions(argc, argv, options)) return *exit;
    std::unique_ptr<vmic::Microscope> microscope;
    dmhost::HostServices services(options.settings, makeCamera(options, microscope));

    dmhost::PlugInModule module;
    std::string error;
    if (!module.load(options.plugin, services.table(), error)) {
        std::cerr << "dmhost: " << error << "\n";
        return 1;
    }
    module.startup();
    module.run();
    std::cout << "ready" << std::endl;
    serveUntilClosed(signals, services, options.noStdin);
    module.close();
    std::cout << "closed" << std::endl;
    // Objects of the plug-in may still be held by clients: the process ends without unloading it.
    std::fflush(stdout);
    _exit(0);
}
