// temsim: the TEM server stand-in, holding the virtual microscope's state.
#include <iostream>
#include <string>
#include <vector>

#include "sim/temserver/TemServer.h"
#include "sim/vmic/CommandLine.h"

namespace {

const std::string kUsage =
    "usage: temsim [options]\n"
    "Serves the virtual microscope over the TEM protocol (56-byte records).\n"
    "  --address A      IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N         command port (default 6001; 0 picks a free port)\n"
    "  --query-port N   low-dose query port (default 6002; 0 picks a free port)\n"
    "  --state-port N   port on which camsim reads the state (default 6005; 0 picks a free port)\n"
    "  --config FILE    microscope settings, lines of key = value\n"
    "  --print-empty-area  print where the grid's empty area lies (config lines, metres) and exit\n"
    "  --refuse N       close the next N connections at once (fault injection)\n"
    "  --delay-ms N     wait N ms before every reply (fault injection)\n"
    "  --fail-command C close the connection instead of answering command code C; repeatable\n"
    "  --help           this text\n" +
    vmic::ServingNote() +
    "Prints \"command port N\", \"query port N\" and \"state port N\" once listening; runs until SIGINT or\n"
    "SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
    vmic::StopSignals signals;
    vmic::TemServerOptions options;
    vmic::Config config;
    int refuse = 0, delayMs = 0;
    std::vector<int32_t> failing;
    bool printEmptyArea = false;
    vmic::Arguments args("temsim", argc, argv);
    while (args.next()) {
        if (args.is("--help")) {
            std::cout << kUsage;
            return 0;
        }
        if (args.is("--print-empty-area")) {
            printEmptyArea = true;
            continue;
        }
        const bool ok = args.is("--address")        ? args.text(options.address)
                        : args.is("--port")         ? args.port(options.commandPort)
                        : args.is("--query-port")   ? args.port(options.queryPort)
                        : args.is("--state-port")   ? args.port(options.statePort)
                        : args.is("--config")       ? args.config(config)
                        : args.is("--refuse")       ? args.integer(refuse)
                        : args.is("--delay-ms")     ? args.integer(delayMs)
                        : args.is("--fail-command") ? args.integer(failing.emplace_back())
                                                    : args.unknown(kUsage.c_str());
        if (!ok) return 2;
    }
    if (printEmptyArea) {
        std::cout << vmic::EmptyAreaLines(config);
        return 0;
    }
    vmic::Microscope microscope(config);
    microscope.faults().refuseConnections(refuse);
    microscope.faults().delayReplies(std::chrono::milliseconds(delayMs));
    for (int32_t command : failing) microscope.faults().failCommand(command);
    vmic::TemServer server(microscope);
    if (!server.start(options)) {
        std::cerr << "temsim: cannot listen on " << options.address << " ports " << options.commandPort
                  << ", " << options.queryPort << ", " << options.statePort << "\n";
        return 1;
    }
    std::cout << "command port " << server.commandPort() << "\nquery port " << server.queryPort()
              << "\nstate port " << server.statePort() << std::endl;
    signals.wait();
    server.stop();
    return 0;
}
