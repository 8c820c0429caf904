#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/CameraCommand.h"
#include "support/LoadRun.h"

struct CCameraClient;

// The requests of a camera server's load run, through the operator program's camera client: EM images of a
// few small sizes (now and then one of two chunks) and TV frames. Each image is compared byte for byte with
// what the camera stand-in makes for its command; each TV frame, the first of a live view, with the first
// frame of the view started before the run.
class CameraLoad {
public:
    // The float image the stand-in makes for a command.
    using Expected = std::function<std::vector<float>(const CameraCommand& command)>;

    CameraLoad(uint16_t emPort, uint16_t tvPort, int clients, const Expected& expected);
    ~CameraLoad();

    // The reference TV frame; false when it cannot be had or is blank.
    bool Prepare();
    std::string Good(int client, int index);
    void Bad(int index, Hostile kind) const;

private:
    std::string Image(CCameraClient& client, size_t which);
    std::string Frame(CCameraClient& client, int exposureMs);

    uint16_t emPort_, tvPort_;
    std::vector<std::unique_ptr<CCameraClient>> clients_;
    std::vector<std::vector<float>> expected_;  // of each EM command
    CameraCommand tv_;
    std::vector<uint8_t> frame_;
};

class ChildProcess;

// The EM and TV ports a camera server printed ("Listening on port: N", "Listening on TV port: N"); nothing
// when it ends or stays silent first.
struct CameraPorts {
    uint16_t em = 0;
    uint16_t tv = 0;
};
std::optional<CameraPorts> ReadCameraPorts(ChildProcess& server);
