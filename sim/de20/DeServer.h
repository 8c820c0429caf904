#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "outside/declient/DeWire.h"
#include "sim/de20/DeCamera.h"
#include "sim/vmic/PortServer.h"
#include "sim/vmic/StateSource.h"

namespace de {

inline constexpr uint16_t kCommandPort = 48880;
inline constexpr uint16_t kImagePort = 48879;

// Scene: images of the virtual microscope at its state. Ramp: without rendering, pixel (row, column) of a
// W x H image is (row x W + column) mod 65536, the same at every exposure mode and correction; for measuring
// what carries the images rather than what forms them.
enum class DePattern { Scene, Ramp };

struct DeServerOptions {
    std::string address = "127.0.0.1";
    DePattern pattern = DePattern::Scene;
    uint16_t commandPort = kCommandPort;  // 0: ephemeral
    uint16_t imagePort = kImagePort;
    std::vector<std::string> cameras = {"DE-20", "DE-20 Live"};
    std::filesystem::path logFile;  // empty: the log is kept in memory only
    // Told what the centre of every single capture of a scene truly shows, as its image is taken.
    std::function<void(const vmic::EmImageTruth&)> emTruth;
};

// One call a client made, as the server's log keeps it. An image's value is the FNV-1a hash of its bytes
// as sent, in 16 hexadecimal digits, and its name its size "WxH".
struct DeCall {
    std::string method;  // "getCameraNames", "setCameraName", "setProperty", "getProperty", "getImage"
    std::string camera;  // the camera the call addressed; empty before one was chosen
    std::string name;
    std::string value;
    bool ok = false;
    // One line of the log file: method [camera] "name" "value" ok|failed.
    std::string text() const;
};

// 64-bit FNV-1a of the bytes.
uint64_t ImageHash(const void* data, size_t bytes);

// Faults the server injects on request; all off by default.
struct DeFaults {
    std::set<std::string> refusedProperties;  // setProperty of these names fails
    bool oversizeImage = false;               // "Image Size X" and "Y" report one more than the image has
    std::optional<int> referenceSize;         // "Image Size X" and "Y" in Dark and Gain exposure mode
    bool shortImages = false;                 // images stop halfway and the connection closes
    int disconnectAfter = -1;                 // calls answered before every connection is dropped, -1 never
};

// The DE server stand-in: a command port, on which each client's connection is a session that calls the
// cameras by name, and an image port, on which the session's image connection receives the pixels. The
// images come from the virtual microscope's EM camera at the state the state source gives when each one is
// taken.
class DeServer {
public:
    DeServer(const vmic::Config& config, vmic::StateSource& state);
    ~DeServer() { stop(); }

    bool start(const DeServerOptions& options);
    uint16_t commandPort() const { return command_.port(); }
    uint16_t imagePort() const { return image_.port(); }
    void stop();

    std::vector<DeCall> calls() const;
    void clearCalls();
    void setFaults(const DeFaults& faults);

private:
    struct Session {
        uint64_t id = 0;
        std::string camera;
        std::mutex mutex;  // the image connection; taken after the server's lock, never before it
        platform::TcpSocket image;
    };

    void serveSession(platform::TcpSocket& connection);
    void joinSession(platform::TcpSocket& connection, platform::Deadline deadline);
    // Answers one request; false ends the session.
    bool answer(Session& session, platform::TcpSocket& connection, Message& request);
    bool answerImage(Session& session, platform::TcpSocket& connection, uint32_t bytes);
    // The camera's next image, under the server's lock; nothing without a state or an area on the sensor.
    std::shared_ptr<const CameraImage> take(DeCamera* camera);
    // The ramp of the area's size, kept with its hash from one image to the next.
    std::shared_ptr<const CameraImage> rampOf(const ImageArea& area);
    std::optional<std::string> property(DeCamera& camera, const std::string& name) const;
    DeCamera* camera(const std::string& name);
    void log(DeCall call);
    bool takeCall();

    vmic::Config config_;
    vmic::StateSource& state_;
    DeServerOptions options_;
    vmic::PortServer command_;
    vmic::PortServer image_;

    mutable std::mutex mutex_;  // the cameras, the faults, the sessions and the log
    std::vector<std::unique_ptr<DeCamera>> cameras_;
    DeFaults faults_;
    std::map<uint64_t, Session*> sessions_;
    std::set<platform::TcpSocket*> connections_;
    uint64_t nextSession_ = 1;
    uint64_t frames_ = 0;
    std::vector<DeCall> calls_;
    std::ofstream logFile_;
    std::shared_ptr<const CameraImage> ramp_;
    std::string rampHash_;
};

}  // namespace de
