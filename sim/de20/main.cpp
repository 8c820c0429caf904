// de20sim: the DE server stand-in, serving the virtual microscope's EM camera as DE cameras.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/shell/StopSignals.h"
#include "sim/de20/DeServer.h"
#include "sim/vmic/CommandLine.h"
#include "sim/vmic/EmTruthLine.h"
#include "sim/vmic/SimCommands.h"

int main(int argc, char** argv) {
    shell::StopSignals signals;
    de::DeServerOptions options;
    de::DeFaults faults;
    vmic::Config config;
    std::string temAddress = "127.0.0.1";
    uint16_t temPort = vmic::kTemStatePort;
    std::string logFile;
    int referenceSize = -1;
    std::string pattern = "scene";
    shell::CommandLine line(
        "de20sim",
        "Serves the virtual microscope's EM camera as the cameras of a DE server, to the DE "
        "client library.\n");
    line.Text("--address", "A", options.address, "IPv4 address to listen on (default 127.0.0.1)");
    line.Port("--command-port", options.commandPort, "command port (default 48880; 0 picks a free port)");
    line.Port("--image-port", options.imagePort, "image port (default 48879; 0 picks a free port)");
    vmic::AddTemStateOption(line, temAddress, temPort);
    vmic::AddConfigOption(line, config,
                          "microscope settings, lines of key = value (give temsim the same file)");
    line.Value(
        "--sensor", "WxH",
        [&config](const std::string& value, std::string* error) {
            int width = 0, height = 0;
            char by = 0;
            if (std::sscanf(value.c_str(), "%d%c%d", &width, &by, &height) != 3 || by != 'x' || width < 1 ||
                height < 1 || width > 16384 || height > 16384) {
                *error = "bad sensor size " + value;
                return false;
            }
            config.emSensorWidth = width;
            config.emSensorHeight = height;
            return true;
        },
        "the cameras' sensor in pixels (default 4096x4096; after --config)");
    line.Text("--pattern", "scene|ramp", pattern,
              "scene: images of the microscope at temsim's state (default); ramp: (row x width + column) "
              "mod 65536, nothing rendered");
    bool printEmTruth = false;
    vmic::AddEmTruthOption(line, printEmTruth);
    line.Text("--log", "FILE", logFile, "append a line for every call and the hash of every image to FILE");
    line.Value(
        "--refuse-property", "NAME",
        [&faults](const std::string& name, std::string*) {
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
    if (auto exit = line.Parse(argc, argv)) return *exit;
    if (pattern != "scene" && pattern != "ramp") {
        std::cerr << "de20sim: --pattern is scene or ramp\n" << line.Usage();
        return 2;
    }
    if (referenceSize >= 0) faults.referenceSize = referenceSize;
    options.pattern = pattern == "ramp" ? de::DePattern::Ramp : de::DePattern::Scene;
    options.logFile = logFile;
    if (printEmTruth) options.emTruth = vmic::PrintEmTruth;
    vmic::RemoteState state(temAddress, temPort);
    de::DeServer server(config, state);
    server.setFaults(faults);
    if (!server.start(options)) {
        std::cerr << "de20sim: cannot listen on " << options.address << " ports " << options.commandPort
                  << ", " << options.imagePort << " or open the log\n";
        return 1;
    }
    std::cout << "command port " << server.commandPort() << "\nimage port " << server.imagePort()
              << std::endl;
    signals.Wait();
    server.stop();
    return 0;
}
