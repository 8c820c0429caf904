#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

// The screenshot harness of the programs' window tests: a private Xvfb display, one program shown on it, and
// screenshots of the whole screen read back as pixels.
namespace xvfb {

struct Screen {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
    // 0xRRGGBB
    unsigned Pixel(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] << 16 | p[1] << 8 | p[2];
    }
};

class ScreenTest {
public:
    // Starts Xvfb with a width x height x 24 screen; screenshots and the program's output go to work.
    ScreenTest(int width, int height, std::filesystem::path work);
    // Stops the program and Xvfb: left running, they would keep the test's output open and hold the test
    // runner until its time-out.
    ~ScreenTest();
    ScreenTest(const ScreenTest&) = delete;
    ScreenTest& operator=(const ScreenTest&) = delete;

    // ":N"; empty when Xvfb did not start.
    const std::string& Display() const { return display_; }

    // Starts command on the display and takes screenshots (a PNG copy at png) until check finds nothing
    // wrong or a minute has passed. A program that ends early is started again, three starts in all: a
    // display that has only just come up can refuse the first connection under load. Returns the last
    // problem check found, or why there was no screenshot; empty when the check passed.
    std::string ShowAndCheck(const std::vector<std::string>& command, const std::filesystem::path& png,
                             const std::function<std::string(const Screen&)>& check);
    bool ProgramRunning();
    // Sends SIGTERM and returns the wait status once the program has ended (SIGKILL after 20 s).
    int StopProgram();
    // What the program wrote to standard output and error.
    std::string ProgramOutput() const;

private:
    void StartProgram(const std::vector<std::string>& command);
    std::filesystem::path work_;
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> program_;
    std::string display_;
};

}  // namespace xvfb
