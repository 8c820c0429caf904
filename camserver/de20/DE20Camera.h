#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DeInterfaceWin32;

// Where the DE server listens: its address and the two ports its client library connects to.
struct DeServerEndpoint {
    std::string address = "127.0.0.1";
    int commandPort = 48880;
    int imagePort = 48879;
};

// The binned size a preparation gives, or its failure codes: (-1, -1) no camera, (-1, 0) and (0, -1) a size
// that could not be read, (-2, -2) a region off the sensor, (-3, -3) a property the camera refused.
struct PreparedSize {
    int32_t width = 0;
    int32_t height = 0;
    bool ok() const { return width > 0 && height > 0; }
};

// The DE-20 camera through the DE server's client library. Every camera transaction (one request's
// preparation, grab and conversion; one reference; one status read or change) holds the camera lock
// throughout, taken as a Transaction that each operation asks for.
class DE20Camera {
public:
    class Transaction {
    public:
        explicit Transaction(DE20Camera& camera) : camera_(&camera), lock_(camera.cameraLock_) {}

    private:
        friend class DE20Camera;
        DE20Camera* camera_;
        std::unique_lock<std::mutex> lock_;
    };

    DE20Camera();
    ~DE20Camera();
    DE20Camera(const DE20Camera&) = delete;
    DE20Camera& operator=(const DE20Camera&) = delete;

    Transaction Begin() { return Transaction(*this); }

    // Set before the first transaction: where the DE server is, and where the camera's own lines go (a
    // connection that fails says the address it could not reach).
    DeServerEndpoint Endpoint;
    std::function<void(const std::string& line)> Report;

    // Connects to the DE server; the camera names in its order, empty when it cannot be reached.
    std::vector<std::string> ConnectCamera(const Transaction& t);
    bool SelectCamera(const Transaction& t, int index);
    PreparedSize PrepareAcquisition(const Transaction& t, int cameraIndex, int exposureMs, int fps, int binX,
                                    int binY, bool live, bool saveFrames, int correction, int left, int top,
                                    int right, int bottom);
    // The image of the last preparation, width x height floats held until the next transaction changes
    // them; null when that preparation failed or the camera did not deliver exactly that image.
    const float* GrabImage(const Transaction& t);
    // The same image into the caller's width x height floats: the camera's counts are widened piece by
    // piece as they arrive, and after each piece `ready` is told how many leading pixels are final, so that
    // they can be used while the rest is still coming. False as GrabImage's null.
    bool GrabImageInto(const Transaction& t, float* image, const std::function<void(size_t pixels)>& ready);
    // The status controls' camera: the camera of index, chosen without a message box; false when there is
    // none. The next request prepares the camera anew.
    bool ChooseCamera(const Transaction& t, int index);
    bool IsCameraInserted(const Transaction& t);
    bool IsCameraCooled(const Transaction& t);
    // "Camera Position" := "Extended" or "Retracted"; "Temperature Control" := "Cool Down" or "Warm Up".
    bool SetCameraInserted(const Transaction& t, bool inserted);
    bool SetCameraCooled(const Transaction& t, bool cooled);
    // "Temperature - Detector (Celsius)"; false when it cannot be read.
    bool ReadTemperature(const Transaction& t, float& celsius);
    // Takes a dark or gain reference at binning 1 with the DE server, which corrects later images with it,
    // and keeps a copy of the frame.
    bool AcquireReference(const Transaction& t, int cameraIndex, float exposureSeconds, bool dark);

    // Preparations made so far, references included: a path that prepared the camera itself sees from it
    // whether another one prepared it since.
    uint64_t Generation(const Transaction&) const { return generation_; }
    // The sensor as the last preparation read it; 0 x 0 before any did.
    PreparedSize SensorSize(const Transaction&) const { return {sensorSizeX_, sensorSizeY_}; }
    int32_t Width(const Transaction&) const { return width_; }
    int32_t Height(const Transaction&) const { return height_; }
    const std::vector<float>& DarkReference(const Transaction&) const { return darkReference_; }
    const std::vector<float>& GainReference(const Transaction&) const { return gainReference_; }
    int32_t ReferenceWidth(const Transaction&) const { return referenceWidth_; }
    int32_t ReferenceHeight(const Transaction&) const { return referenceHeight_; }

private:
    bool Set(const char* name, const char* value);
    bool SetNumber(const char* name, int value);
    bool SetFloat(const char* name, float value);
    bool ReadNames(std::vector<std::string>& names);
    // (Re)connects to the DE server; a failure is reported with the address.
    bool Connect();

    std::mutex cameraLock_;
    std::vector<float> image_;
    std::vector<uint16_t> raw_;
    int32_t connected_ = 0;
    int32_t sensorSizeX_ = 0, sensorSizeY_ = 0;
    int32_t imageSizeX_ = 0, imageSizeY_ = 0;
    std::vector<float> darkReference_, gainReference_;
    int32_t referenceWidth_ = 0, referenceHeight_ = 0;
    int32_t width_ = 0, height_ = 0;
    int32_t offsetX_ = 0, offsetY_ = 0;
    int32_t binning_ = 0;
    float exposureSeconds_ = 0.0f;
    float fps_ = 0.0f;
    bool reallocate_ = true;
    int32_t correctionIndex_ = 0;
    bool prepared_ = false;  // the last preparation succeeded and nothing changed the camera since
    uint64_t generation_ = 0;
    std::unique_ptr<DeInterfaceWin32> client_;
};
