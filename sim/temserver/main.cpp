// temsim: the TEM server stand-in, holding the virtual microscope's state.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/shell/StopSignals.h"
#include "sim/temserver/TemServer.h"
#include "sim/vmic/CommandLine.h"

namespace {

// The low-dose modes set, as far as the request log still holds them.
void PrintModeChanges(const vmic::RequestLog& log, std::chrono::steady_clock::time_point start) {
    for (const vmic::LoggedRequest& entry : log.entries()) {
        const auto* message = std::get_if<TemMessage>(&entry.request);
        if (message == nullptr || message->command != TEM_SET_LOW_DOSE_MODE) continue;
        const std::chrono::duration<double> since = entry.time - start;
        std::printf("low-dose mode %d at %.3f s\n", message->mode, since.count());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    shell::StopSignals signals;
    vmic::TemServerOptions options;
    vmic::Config config;
    int refuse = 0, delayMs = 0;
    std::vector<int32_t> failing;
    bool printEmptyArea = false, printHoleLattice = false, printModeChanges = false;
    shell::CommandLine line("temsim",
                            "Serves the virtual microscope over the TEM protocol (56-byte records).\n");
    line.Text("--address", "A", options.address, "IPv4 address to listen on (default 127.0.0.1)");
    line.Port("--port", options.commandPort, "command port (default 6001; 0 picks a free port)");
    line.Port("--query-port", options.queryPort, "low-dose query port (default 6002; 0 picks a free port)");
    line.Port("--state-port", options.statePort,
              "port on which camsim reads the state (default 6005; 0 picks a free port)");
    vmic::AddConfigOption(line, config, "microscope settings, lines of key = value");
    line.Flag("--print-empty-area", printEmptyArea,
              "print where the grid's empty area lies (config lines, metres) and exit");
    line.Flag("--print-hole-lattice", printHoleLattice,
              "print the hole search's X and Y vectors and hole diameter (TV pixels) and exit");
    line.Flag("--print-mode-changes", printModeChanges,
              "at the end, print \"low-dose mode M at T s\" for each mode set (T since the start)");
    line.Count("--refuse", refuse, "close the next N connections at once (fault injection)");
    line.Count("--delay-ms", delayMs, "wait N ms before every reply (fault injection)");
    line.Value(
        "--fail-command", "C",
        [&failing](const std::string& value, std::string* error) {
            const auto code = shell::ParseCount(value, INT32_MAX);
            if (code) failing.push_back(static_cast<int32_t>(*code));
            if (!code) *error = "bad number " + value;
            return code.has_value();
        },
        "close the connection instead of answering command code C; repeatable");
    line.Note(
        vmic::ServingNote() +
        "The hole lattice is given in the TV search view at binning 2, x right and y up:\n"
        "\"x_vector = X Y\", \"y_vector = X Y\" and \"diameter = D\".\n" +
        "Prints \"command port N\", \"query port N\" and \"state port N\" once listening; runs until SIGINT "
        "or\nSIGTERM.\n");
    if (auto exit = line.Parse(argc, argv)) return *exit;
    if (printEmptyArea) {
        std::cout << vmic::EmptyAreaLines(config);
        return 0;
    }
    vmic::Microscope microscope(config);
    if (printHoleLattice) {
        std::cout << vmic::HoleLatticeLines(microscope);
        return 0;
    }
    microscope.faults().refuseConnections(refuse);
    microscope.faults().delayReplies(std::chrono::milliseconds(delayMs));
    for (int32_t command : failing) microscope.faults().failCommand(command);
    vmic::TemServer server(microscope);
    // Before listening: a client may send as soon as the ports are printed.
    const auto start = std::chrono::steady_clock::now();
    if (!server.start(options)) {
        std::cerr << "temsim: cannot listen on " << options.address << " ports " << options.commandPort
                  << ", " << options.queryPort << ", " << options.statePort << "\n";
        return 1;
    }
    std::cout << "command port " << server.commandPort() << "\nquery port " << server.queryPort()
              << "\nstate port " << server.statePort() << std::endl;
    signals.Wait();
    server.stop();
    if (printModeChanges) PrintModeChanges(microscope.requests(), start);
    return 0;
}
