// de20sim: the DE server stand-in, serving the virtual microscope's EM camera as DE cameras.
#include <iostream>
#include <optional>
#include <string>

#include "platform/shell/StopSignals.h"
#include "sim/de20/DeServer.h"
#include "sim/vmic/CommandLine.h"
#include "sim/vmic/EmTruthLine.h"
#include "sim/vmic/SimCommands.h"

namespace {

// Gathers everything the command line sets: the server's options, the injected faults, the
// microscope settings, and where temsim's state port is.
struct Options {
    de::DeServerOptions server;
    de::DeFaults faults;
    vmic::Config config;
    std::string temAddress = "127.0.0.1";
    uint16_t temPort = vmic::kTemStatePort;
};

// The command line into options. Nothing when the program goes on; otherwise its exit code.
std::optional<int> readOptions(int argc, char** argv, Options& options) {
    // A reference, so the flag options and the --refuse-property lambda write straight into
    // options.faults.
    de::DeFaults& faults = options.faults;
    std::string logFile;
    // -1 means the option was absent. Only a value of 0 or more is copied into
    // faults.referenceSize after parsing, so the default stays otherwise.
    int referenceSize = -1;
    bool ramp = false, printEmTruth = false;
    shell::CommandLine line(
        "de20sim",
        "Serves the virtual microscope's EM camera as the cameras of a DE server, to the DE "
        "client library.\n");
    line.Text("--address", "A", options.server.address, "IPv4 address to listen on (default 127.0.0.1)");
    line.Port("--command-port", options.server.commandPort,
              "command port (default 48880; 0 picks a free port)");
    line.Port("--image-port", options.server.imagePort, "image port (default 48879; 0 picks a free port)");
    vmic::AddTemStateOption(line, options.temAddress, options.temPort);
    vmic::AddConfigOption(line, options.config,
                          "microscope settings, lines of key = value (give temsim the same file)");
    vmic::AddSensorOption(line, options.config,
                          "the cameras' sensor in pixels (default 4096x4096; after --config)");
    vmic::AddPatternOption(
        line, "scene|ramp", ramp,
        "scene: images of the microscope at temsim's state (default); ramp: (row x width + "
        "column) mod 65536, nothing rendered");
    vmic::AddEmTruthOption(line, printEmTruth);
    line.Text("--log", "FILE", logFile, "append a line for every call and the hash of every image to FILE");
    line.Value(
        "--refuse-property", "NAME",
        [&faults](const std::string& name, std::string*) {
            // Each occurrence adds one name, which is why the option can be repeated.
            faults.refusedProperties.insert(name);
            return true;
        },
        "refuse every setProperty of NAME (fault injection; repeatable)");
    line.Flag("--oversize-image", faults.oversizeImage,
              "report \"Image Size X\" and \"Y\" one larger than the image (fault injection)");
    line.Count("--reference-size", referenceSize,
               "report this \"Image Size X\" and \"Y\" for dark and gain exposures (fault injection)");
    line.Flag("--short-images", faults.shortImages,
              "end every image halfway and drop the connection (fault injection)");
    line.Count("--disconnect-after", faults.disconnectAfter,
               "answer N calls, then drop every connection once (fault injection)");
    line.Note(
        "Prints \"command port N\" and \"image port N\" once listening; runs until SIGINT or SIGTERM.\n" +
        vmic::EmTruthNote());
    // Parse gives an exit code when the program must stop; the tests see 2 for a port of 70000 or
    // an unknown pattern. The derived settings below are made only after a parse that lets the
    // program go on.
    if (auto exit = line.Parse(argc, argv)) return exit;
    if (referenceSize >= 0) faults.referenceSize = referenceSize;
    options.server.pattern = ramp ? de::DePattern::Ramp : de::DePattern::Scene;
    options.server.logFile = logFile;
    if (printEmTruth) options.server.emTruth = vmic::PrintEmTruth;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    shell::StopSignals signals;
    Options options;
    if (auto exit = readOptions(argc, argv, options)) return *exit;
    // The microscope's state is read from temsim at temAddress:temPort. The server still starts
    // with nothing there, but then scene images fail while ramp images need no state.
    vmic::RemoteState state(options.temAddress, options.temPort);
    de::DeServer server(options.config, state);
    // Faults are set before start, so they are in force from the first connection.
    server.setFaults(options.faults);
    // start fails when either port cannot be bound or the log file cannot be opened; the tests
    // expect exit code 1 for an unwritable log.
    if (!server.start(options.server)) {
        std::cerr << "de20sim: cannot listen on " << options.server.address << " ports "
                  << options.server.commandPort << ", " << options.server.imagePort << " or open the log\n";
        return 1;
    }
    // These are the bound ports, which differ from the options when 0 asked for a free one.
    // std::endl flushes, so a parent reading the pipe sees both lines at once.
    std::cout << "command port " << server.commandPort() << "\nimage port " << server.imagePort()
              << std::endl;
    signals.Wait();
    // The stop after a signal leads to exit code 0, which the program tests check through
    // terminate().
    server.stop();
    return 0;
}
