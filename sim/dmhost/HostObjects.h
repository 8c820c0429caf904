#pragma once

// The objects the host hands the plug-in as handles: reference counted, ended at the last release.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dm/HostAbi.h"
#include "sim/dmhost/VirtualK2.h"

namespace dmhost {

class HostObject {
public:
    virtual ~HostObject() = default;
    virtual const char* kind() const = 0;
    void addRef() { ++references_; }
    void release() {
        if (--references_ == 0) delete this;
    }

private:
    std::atomic<int> references_{1};
};

inline DmObject HandleOf(HostObject* object) {
    return reinterpret_cast<DmObject>(object);
}

struct Camera final : HostObject {
    const char* kind() const override { return "camera"; }
};

struct Parameters final : HostObject {
    const char* kind() const override { return "parameters"; }
    Readout readout;
    bool continuous = false;
    bool stack = false;
    std::int32_t asyncReadout = 0;
    double frameExposure = 0.0;
    std::string alignmentFilter;
};

// An image: pixels of its own (or of the image it is a plane of), or a caller's memory it was made over.
// A stack of frames is one image of `depth` planes.
struct Image final : HostObject {
    const char* kind() const override { return "image"; }
    std::string name;
    std::int32_t type = kDmFloat32;
    std::int64_t width = 0, height = 0, depth = 1;
    void* data = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> own;

    std::uint64_t planeBytes() const {
        return static_cast<std::uint64_t>(width) * height * (type == kDmUInt8 ? 1 : 4);
    }
    std::uint64_t bytes() const { return planeBytes() * static_cast<std::uint64_t>(depth); }
};

// A continuous acquisition for an image source, or a stack being read frame by frame.
struct Acquisition final : HostObject {
    const char* kind() const override { return "acquisition"; }
    Readout readout;
    bool continuous = false;
    VirtualK2::Stack stack;
    double frameExposure = 0.0;
    std::int64_t frameCount = 0;
    std::int64_t delivered = 0;
    std::chrono::steady_clock::time_point started;
};

struct ImageSource final : HostObject {
    ~ImageSource() override {
        if (acquisition) acquisition->release();
    }
    const char* kind() const override { return "imagesource"; }
    Acquisition* acquisition = nullptr;
    bool running = false;
    std::uint64_t frames = 0;
    std::chrono::steady_clock::time_point lastFrame;
};

struct TagGroup final : HostObject {
    const char* kind() const override { return "taggroup"; }
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
};

struct ScriptClass final : HostObject {
    explicit ScriptClass(std::string n) : name(std::move(n)) {}
    const char* kind() const override { return "scriptclass"; }
    std::string name;
};

// An object of the dose-fractionation script class: its options and the frames of its last acquisition
// as they are processed. The writer of a movie polls it from a thread of its own.
struct DoseFraction final : HostObject {
    const char* kind() const override { return "dosefrac"; }
    std::mutex lock;
    double frameExposure = 0.0;
    std::int32_t alignOption = 0;
    std::int32_t hardwareProcessing = 0;
    std::string filter;
    bool async = false;
    std::int64_t frames = 0;  // of the last acquisition
    bool aborted = false;
    std::chrono::steady_clock::time_point started;
};

// An object of a script class with no behaviour of its own here.
struct ScriptInstance final : HostObject {
    explicit ScriptInstance(std::string n) : className(std::move(n)) {}
    const char* kind() const override { return "scriptobject"; }
    std::string className;
};

}  // namespace dmhost
