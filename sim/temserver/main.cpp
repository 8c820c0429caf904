// temsim: the TEM server stand-in, holding the virtual microscope's state.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/shell/StopSignals.h"
#include "sim/temserver/TemServer.h"
#include "sim/vmic/CommandLine.h"

namespace {

// The low-dose modes set, as far as the request log still holds them.
void PrintModeChanges(const vmic::RequestLog& log, std::chrono::steady_clock::time_point start) {
    // Only the entries the log still holds appear. Entries whose request is not a TemMessage are
    // skipped, and each time is printed in seconds since start.
    for (const vmic::LoggedRequest& entry : log.entries()) {
        const auto* message = std::get_if<TemMessage>(&entry.request);
        if (message == nullptr || message->command != TEM_SET_LOW_DOSE_MODE) continue;
        const std::chrono::duration<double> since = entry.time - start;
        std::printf("low-dose mode %d at %.3f s\n", message->mode, since.count());
    }
    std::fflush(stdout);
}

// main hands the fault counts and command codes to the microscope's Faults before the server
// starts. The print flags choose an output that replaces serving or follows it.
struct Options {
    vmic::TemServerOptions server;
    vmic::Config config;
    int refuse = 0, delayMs = 0;
    std::vector<int32_t> failing;
    bool printEmptyArea = false, printHoleLattice = false, printModeChanges = false;
};

// The command line into options. Nothing when the program goes on; otherwise its exit code.
std::optional<int> readOptions(int argc, char** argv, Options& options) {
    // Each option writes straight into the fields of options as it is parsed.
    shell::CommandLine line("temsim",
                            "Serves the virtual microscope over the TEM protocol (56-byte records).\n");
    line.Text("--address", "A", options.server.address, "IPv4 address to listen on (default 127.0.0.1)");
    line.Port("--port", options.server.commandPort, "command port (default 6001; 0 picks a free port)");
    line.Port("--query-port", options.server.queryPort,
              "low-dose query port (default 6002; 0 picks a free port)");
    line.Port("--state-port", options.server.statePort,
              "port on which camsim reads the state (default 6005; 0 picks a free port)");
    vmic::AddConfigOption(line, options.config, "microscope settings, lines of key = value");
    line.Flag("--print-empty-area", options.printEmptyArea,
              "print where the grid's empty area lies (config lines, metres) and exit");
    line.Flag("--print-hole-lattice", options.printHoleLattice,
              "print the hole search's X and Y vectors and hole diameter (TV pixels) and exit");
    line.Flag("--print-mode-changes", options.printModeChanges,
              "at the end, print \"low-dose mode M at T s\" for each mode set (T since the start)");
    line.Count("--refuse", options.refuse, "close the next N connections at once (fault injection)");
    line.Count("--delay-ms", options.delayMs, "wait N ms before every reply (fault injection)");
    line.Value(
        "--fail-command", "C",
        [&failing = options.failing](const std::string& value, std::string* error) {
            // The cap of INT32_MAX keeps the cast to int32_t exact, and each repeat of the option
            // adds one more code.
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
    return line.Parse(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    shell::StopSignals signals;
    Options options;
    if (auto exit = readOptions(argc, argv, options)) return *exit;
    // The empty area comes from the config alone, so the program exits before a Microscope is
    // built; the hole lattice needs one.
    if (options.printEmptyArea) {
        std::cout << vmic::EmptyAreaLines(options.config);
        return 0;
    }
    vmic::Microscope microscope(options.config);
    if (options.printHoleLattice) {
        std::cout << vmic::HoleLatticeLines(microscope);
        return 0;
    }
    // Faults are set before listening, so they apply from the first connection. A count or delay
    // of zero leaves that fault idle.
    microscope.faults().refuseConnections(options.refuse);
    microscope.faults().delayReplies(std::chrono::milliseconds(options.delayMs));
    for (int32_t command : options.failing) microscope.faults().failCommand(command);
    vmic::TemServer server(microscope);
    // Before listening: a client may send as soon as the ports are printed.
    const auto start = std::chrono::steady_clock::now();
    // The ports printed here are the ones asked for, where 0 means any free port.
    if (!server.start(options.server)) {
        std::cerr << "temsim: cannot listen on " << options.server.address << " ports "
                  << options.server.commandPort << ", " << options.server.queryPort << ", "
                  << options.server.statePort << "\n";
        return 1;
    }
    // These are the ports actually bound, which differ from the options wherever 0 was given.
    // std::endl flushes, so a process reading the output sees them at once.
    std::cout << "command port " << server.commandPort() << "\nquery port " << server.queryPort()
              << "\nstate port " << server.statePort() << std::endl;
    signals.Wait();
    // The server stops before the log is read, so no request can arrive while it is being printed.
    server.stop();
    if (options.printModeChanges) PrintModeChanges(microscope.requests(), start);
    return 0;
}
