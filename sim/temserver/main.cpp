// temsim: the TEM server stand-in, holding the virtual microscope's state.
#include <cstdio>
#include <iostream>
#include <string>

#include "sim/temserver/TemServer.h"
#include "sim/vmic/CommandLine.h"

namespace {

const char* const kUsage =
    "usage: temsim [options]\n"
    "Serves the virtual microscope over the TEM protocol (56-byte records).\n"
    "  --address A      IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N         command port (default 6001; 0 picks a free port)\n"
    "  --query-port N   low-dose query port (default 6002; 0 picks a free port)\n"
    "  --config FILE    microscope settings, lines of key = value\n"
    "  --help           this text\n"
    "Prints \"command port N\" and \"query port N\" once listening; runs until SIGINT or SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
    vmic::StopSignals signals;
    vmic::TemServerOptions options;
    vmic::Config config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--address" && hasValue) {
            options.address = argv[++i];
        } else if ((arg == "--port" || arg == "--query-port") && hasValue) {
            const auto port = vmic::ParsePort(argv[++i]);
            if (!port) {
                std::cerr << "temsim: bad port " << argv[i] << "\n";
                return 2;
            }
            (arg == "--port" ? options.commandPort : options.queryPort) = *port;
        } else if (arg == "--config" && hasValue) {
            std::string error;
            const auto loaded = vmic::LoadConfig(argv[++i], error);
            if (!loaded) {
                std::cerr << "temsim: " << error << "\n";
                return 2;
            }
            config = *loaded;
        } else {
            std::cerr << "temsim: unknown or incomplete option " << arg << "\n" << kUsage;
            return 2;
        }
    }
    vmic::Microscope microscope(config);
    vmic::TemServer server(microscope);
    if (!server.start(options)) {
        std::cerr << "temsim: cannot listen on " << options.address << " ports " << options.commandPort << ", "
                  << options.queryPort << "\n";
        return 1;
    }
    std::cout << "command port " << server.commandPort() << "\nquery port " << server.queryPort() << std::endl;
    signals.wait();
    server.stop();
    return 0;
}
