// The window tests of the two camera servers: a server shown on a private Xvfb display serves EM requests
// through the operator program's camera client until its log list shows them, and the screenshot stays in
// the build folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testsupport/XvfbScreen.h"

// The command lines of the two servers with home as their folder, on ephemeral ports; KestrinDE20 reaches a
// DE server on the ports given.
std::vector<std::string> KestrinCommand(const std::string& home);
std::vector<std::string> KestrinDE20Command(const std::string& home, int deCommandPort, int deImagePort);

struct ServedWindow {
    std::vector<std::string> command;  // the server with "--em-port 0"
    std::string png;                   // where the screenshot stays
    int lastPixel = 0;                 // of the square read area each request asks for, from (0, 0)
    // "" when the log list in the screenshot shows the served requests; else what it shows.
    std::function<std::string(const xvfb::Screen&)> check;
};

// Shows the server on `screen`, serves two EM requests once it says where it listens, and takes screenshots
// until `window.check` passes. Returns the check's last complaint, or why there was no screenshot; "" when
// it passed.
std::string ShowServingTwoRequests(xvfb::ScreenTest& screen, const ServedWindow& window);

// True when the server ends on SIGTERM with status 0.
bool EndsOnSigterm(xvfb::ScreenTest& screen);
