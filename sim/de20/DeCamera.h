#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/vmic/Cameras.h"
#include "sim/vmic/Config.h"
#include "sim/vmic/Snapshot.h"

namespace de {

// The read area of the camera's next image: offsets and binning in sensor pixels, width and height binned.
struct ImageArea {
    int offsetX = 0, offsetY = 0;
    int binX = 1, binY = 1;
    int width = 0, height = 0;
};

struct CameraImage {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;
};

// One camera of the DE server: its property table, and images of the virtual microscope's EM camera as
// the properties ask for them. Dark and gain exposures are kept as the references that "Dark Corrected" and
// "Gain and Dark Corrected" images are corrected with; where no reference of the image's area was taken,
// the sensor's own dark and gain patterns stand in for it.
class DeCamera {
public:
    DeCamera(std::string name, const vmic::Config& config);

    const std::string& name() const { return name_; }
    // False for an unknown or read-only property and for a value the property does not take.
    bool set(const std::string& property, const std::string& value);
    std::optional<std::string> get(const std::string& property) const;
    // Nothing while the read area does not lie on the sensor.
    std::optional<ImageArea> area() const;
    // The next image at the microscope's state; frame numbers the noise.
    std::optional<CameraImage> capture(const vmic::Snapshot& state, uint64_t frame);

    // What the centre of the next single capture truly shows; nothing for live frames or an area off the
    // sensor.
    std::optional<vmic::EmImageTruth> truth(const vmic::Snapshot& state) const;

    int sensorWidth() const { return config_.emSensorWidth; }
    int sensorHeight() const { return config_.emSensorHeight; }

private:
    // A reference frame as taken: binning 1, counts per sensor pixel over its area.
    struct Reference {
        ImageArea area;
        std::vector<float> counts;
    };
    struct Correction {
        std::vector<float> dark;  // per output pixel, in the image's counts
        std::vector<float> gain;  // factor per output pixel
    };

    int number(const std::string& property) const;
    CameraCommand commandOf(const ImageArea& area) const;
    std::vector<float> expose(const vmic::Snapshot& state, const ImageArea& area, uint64_t frame) const;
    std::optional<std::vector<float>> referenceOver(const std::optional<Reference>& reference,
                                                    const ImageArea& area) const;
    Correction correctionFor(const ImageArea& area, double pixelsPerOutput) const;

    std::string name_;
    vmic::Config config_;
    vmic::EmCamera camera_;
    std::map<std::string, std::string> values_;
    std::optional<Reference> dark_;
    std::optional<Reference> gain_;
};

}  // namespace de
