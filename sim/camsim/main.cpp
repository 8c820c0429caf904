// camsim: a camera-protocol server rendering from the virtual microscope.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/shell/StopSignals.h"
#include "sim/camsim/CameraServer.h"
#include "sim/vmic/CommandLine.h"
#include "sim/vmic/SimCommands.h"

namespace {

void PrintTruth(const vmic::EmImageTruth& truth) {
    if (truth.hole) {
        std::printf("em image: defocus %.1f A, hole %lld %lld, %.0f nm off its centre\n",
                    truth.defocusAngstrom, static_cast<long long>(truth.holeCol),
                    static_cast<long long>(truth.holeRow), truth.offCentre * 1e9);
    } else {
        std::printf("em image: defocus %.1f A, no hole\n", truth.defocusAngstrom);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    shell::StopSignals signals;
    vmic::CameraServerOptions options;
    vmic::Config config;
    int refuse = 0, delayMs = 0;
    int64_t cutEm = -1;
    bool stallTv = false, printEmTruth = false;
    std::string temAddress = "127.0.0.1";
    uint16_t temPort = vmic::kTemStatePort;
    shell::CommandLine line(
        "camsim", "Serves EM images and TV frames of the virtual microscope over the camera protocol.\n");
    line.Text("--address", "A", options.address, "IPv4 address to listen on (default 127.0.0.1)");
    line.Port("--em-port", options.emPort, "EM image port (default 6003; 0 picks a free port)");
    line.Port("--tv-port", options.tvPort, "TV frame port (default 6004; 0 picks a free port)");
    vmic::AddTemStateOption(line, temAddress, temPort);
    vmic::AddConfigOption(line, config,
                          "microscope settings, lines of key = value (give temsim the same file)");
    line.Flag("--reuse-em", options.reuseEmImages,
              "render each EM command once and serve the same image again");
    line.Flag("--real-time", options.realTimeExposures, "wait each exposure's time before replying");
    line.Flag("--print-em-truth", printEmTruth,
              "print what the centre of each EM image truly shows (see below)");
    line.Count("--refuse", refuse, "close the next N connections at once (fault injection)");
    line.Count("--delay-ms", delayMs, "wait N ms before every reply (fault injection)");
    line.Count("--cut-em", cutEm, "end every EM reply after this many image bytes (fault injection)");
    line.Flag("--stall-tv", stallTv, "never answer TV requests (fault injection)");
    line.Note(vmic::ServingNote() +
              "Prints \"em port N\" and \"tv port N\" once listening; runs until SIGINT or SIGTERM.\n"
              "With --print-em-truth, one line per EM image: \"em image: defocus D A, hole C R, O nm off its "
              "centre\"\n(D underfocus positive; C R the hole's lattice site) or \"em image: defocus D A, no "
              "hole\".\n");
    if (auto exit = line.Parse(argc, argv)) return *exit;
    if (printEmTruth) options.emTruth = PrintTruth;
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
    signals.Wait();
    server.stop();
    return 0;
}
