// camsim: a camera-protocol server rendering from the virtual microscope.
#include <iostream>
#include <string>

#include "platform/shell/StopSignals.h"
#include "sim/camsim/CameraServer.h"
#include "sim/vmic/CommandLine.h"
#include "sim/vmic/EmTruthLine.h"
#include "sim/vmic/SimCommands.h"

// Defaults of refuse, delayMs and cutEm reach the server's fault settings unchanged when their
// options are absent.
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
    vmic::AddEmTruthOption(line, printEmTruth);
    line.Count("--refuse", refuse, "close the next N connections at once (fault injection)");
    line.Count("--delay-ms", delayMs, "wait N ms before every reply (fault injection)");
    line.Count("--cut-em", cutEm, "end every EM reply after this many image bytes (fault injection)");
    line.Flag("--stall-tv", stallTv, "never answer TV requests (fault injection)");
    line.Note(vmic::ServingNote() +
              "Prints \"em port N\" and \"tv port N\" once listening; runs until SIGINT or SIGTERM.\n" +
              vmic::EmTruthNote());
    // Parse gives an exit code when the program must end at once; the Programs tests expect 0
    // after --help and 2 for an unknown option or a port of 70000.
    if (auto exit = line.Parse(argc, argv)) return *exit;
    // Set only after parsing, because the flag's value is known only then.
    if (printEmTruth) options.emTruth = vmic::PrintEmTruth;
    vmic::RemoteState state(temAddress, temPort);
    vmic::CameraServer server(config, state);
    // Faults are set before start, so even the first connection meets them.
    server.faults().refuseConnections(refuse);
    server.faults().delayReplies(std::chrono::milliseconds(delayMs));
    server.faults().cutEmReplyAfter(cutEm);
    server.faults().stallTvReplies(stallTv);
    if (!server.start(options)) {
        std::cerr << "camsim: cannot listen on " << options.address << " ports " << options.emPort << ", "
                  << options.tvPort << "\n";
        return 1;
    }
    // Printed after start so that with port 0 the ports actually chosen are shown; std::endl
    // flushes, so a parent reading the pipe sees both lines at once.
    std::cout << "em port " << server.emPort() << "\ntv port " << server.tvPort() << std::endl;
    // Blocks until SIGINT or SIGTERM; main then stops the server and returns 0, which the Programs
    // tests expect from terminate.
    signals.Wait();
    server.stop();
    return 0;
}
