/*
 * Adds the --em-port and --tv-port options, which write into server's port fields.
 */
#include "camserver/common/ServerCommandLine.h"

void AddServerPortOptions(shell::CommandLine& options, CameraServerOptions& server) {
    options.Port("--em-port", server.emPort, "serve EM images on N instead of 6003 (0: an ephemeral port)");
    options.Port("--tv-port", server.tvPort, "serve TV frames on N instead of 6004 (0: an ephemeral port)");
}
