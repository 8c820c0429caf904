/*
 * Builds the camera servers' command lines and drives their window tests: a screenshot check that
 * first has the server answer two EM requests, and a check that it exits with status 0 when
 * stopped.
 */
#include "support/ServerWindow.h"

#include <sys/wait.h>

#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ListeningPort.h"

std::vector<std::string> KestrinCommand(const std::string& home) {
    // Port 0 lets the system choose each port; the EM port chosen is read back from the program's
    // output.
    return {T4_BINARY_DIR "/camserver/k2/KestrinGatanK2", "--home", home, "--em-port", "0", "--tv-port", "0"};
}

std::vector<std::string> KestrinDE20Command(const std::string& home, int deCommandPort, int deImagePort) {
    return {BuiltProgram("camserver/de20/KestrinDE20"),
            "--home",
            home,
            "--em-port",
            "0",
            "--tv-port",
            "0",
            "--de-command-port",
            std::to_string(deCommandPort),
            "--de-image-port",
            std::to_string(deImagePort)};
}

std::string ShowServingTwoRequests(xvfb::ScreenTest& screen, const ServedWindow& window) {
    CameraIP.Set("127.0.0.1");
    int served = 0;
    // The lambda runs for each screenshot; served is captured by reference, so requests already
    // answered are not sent again on a later shot, and the check runs only after both.
    return screen.ShowAndCheck(window.command, window.png, [&](const xvfb::Screen& shot) -> std::string {
        while (served < 2) {
            CCameraClient client;
            client.EmPort = PortIn(screen.ProgramOutput(), "Listening on port: ").value_or(0);
            if (client.EmPort == 0) return "not listening yet";
            client.SetEMRegion(10, 0, 0, window.lastPixel, window.lastPixel, 1, 1);
            if (!client.AcquireEM()) return "no reply yet";
            ++served;
        }
        return window.check(shot);
    });
}

bool EndsOnSigterm(xvfb::ScreenTest& screen) {
    const int status = screen.StopProgram();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
