// camsim: a camera-protocol server rendering from the virtual microscope.
#include <iostream>
#include <string>

#include "sim/camsim/CameraServer.h"
#include "sim/vmic/CommandLine.h"
#include "sim/vmic/SimCommands.h"

namespace {

const std::string kUsage =
    "usage: camsim [options]\n"
    "Serves EM images and TV frames of the virtual microscope over the camera protocol.\n"
    "  --address A     IPv4 address to listen on (default 127.0.0.1)\n"
    "  --em-port N     EM image port (default 6003; 0 picks a free port)\n"
    "  --tv-port N     TV frame port (default 6004; 0 picks a free port)\n"
    "  --tem A:N       temsim's state port, to read the microscope state from (default 127.0.0.1:6005)\n"
    "  --config FILE   microscope settings, lines of key = value (give temsim the same file)\n"
    "  --reuse-em      render each EM command once and serve the same image again\n"
    "  --real-time     wait each exposure's time before replying\n"
    "  --refuse N      close the next N connections at once (fault injection)\n"
    "  --delay-ms N    wait N ms before every reply (fault injection)\n"
    "  --cut-em BYTES  end every EM reply after this many image bytes (fault injection)\n"
    "  --stall-tv      never answer TV requests (fault injection)\n"
    "  --help          this text\n" +
    vmic::ServingNote() +
    "Prints \"em port N\" and \"tv port N\" once listening; runs until SIGINT or SIGTERM.\n";

bool parseTem(const std::string& text, std::string& address, uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    const auto parsed = vmic::ParsePort(text.substr(colon + 1));
    if (!parsed || *parsed == 0) return false;
    address = text.substr(0, colon);
    port = *parsed;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vmic::StopSignals signals;
    vmic::CameraServerOptions options;
    vmic::Config config;
    int refuse = 0, delayMs = 0;
    int64_t cutEm = -1;
    bool stallTv = false;
    std::string temAddress = "127.0.0.1";
    uint16_t temPort = vmic::kTemStatePort;
    vmic::Arguments args("camsim", argc, argv);
    while (args.next()) {
        if (args.is("--help")) {
            std::cout << kUsage;
            return 0;
        }
        std::string tem;
        const bool ok = args.is("--address")   ? args.text(options.address)
                        : args.is("--em-port") ? args.port(options.emPort)
                        : args.is("--tv-port") ? args.port(options.tvPort)
                        : args.is("--tem")
                            ? args.text(tem) && (parseTem(tem, temAddress, temPort) ||
                                                 args.fail("--tem wants ADDRESS:PORT, got " + tem))
                        : args.is("--config")    ? args.config(config)
                        : args.is("--reuse-em")  ? (options.reuseEmImages = true)
                        : args.is("--real-time") ? (options.realTimeExposures = true)
                        : args.is("--refuse")    ? args.integer(refuse)
                        : args.is("--delay-ms")  ? args.integer(delayMs)
                        : args.is("--cut-em")    ? args.integer(cutEm)
                        : args.is("--stall-tv")  ? (stallTv = true)
                                                 : args.unknown(kUsage.c_str());
        if (!ok) return 2;
    }
    vmic::RemoteState state(temAddress, temPort);
    vmic::CameraServer server(config, state);
    server.faults().refuseConnections(refuse);
    server.faults().delayReplies(std::chrono::milliseconds(delayMs));
    server.faults().cutEmReplyAfter(cutEm);
    server.faults().stallTvReplies(stallTv);
    if (!server.start(options)) {
        std::cerr << "camsim: cannot listen on " << options.address << " ports " << options.emPort << ", "
                  << options.tvPort << "\n";
        return 1;
    }
    std::cout << "em port " << server.emPort() << "\ntv port " << server.tvPort() << std::endl;
    signals.wait();
    server.stop();
    return 0;
}
