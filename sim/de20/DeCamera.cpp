/*
 * Keeps one camera's properties as validated text and turns them into images of the virtual
 * microscope's EM camera. set checks a value against the settable table, resolving integer bounds
 * that depend on the sensor. get answers stored values first, then derived read-only ones. capture
 * reads the area from the properties, exposes it through expose, applies dark and gain correction
 * from correctionFor in Normal mode, and rounds to 16-bit pixels. A Dark or Gain capture at
 * binning 1 is kept as the reference that later corrections read through referenceOver.
 */
#include "sim/de20/DeCamera.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "sim/vmic/Detector.h"
#include "sim/vmic/Hash.h"
#include "sim/vmic/Views.h"

namespace de {
namespace {

// How set checks a value: an exact, case-sensitive match among the choices, a whole integer in
// range, or a finite number in range.
enum class Kind { Choice, Integer, Number };

// A property the client may set: the texts it takes, or the range of its number.
struct Settable {
    const char* name;
    Kind kind;
    std::vector<std::string> choices;
    // For Integer both bounds are inclusive and may be one of the negative sensor markers below;
    // for Number low is exclusive, high inclusive, and neither is resolved against the sensor.
    double low = 0.0, high = 0.0;
};

// Integer bounds that depend on the sensor are filled in by the camera.
constexpr double kSensorX = -1, kSensorY = -2, kSensorXLess1 = -3, kSensorYLess1 = -4;

// Only names in this table can be set, and each has a starting value in the constructor, so
// values_.at on them finds an entry.
const std::vector<Settable>& SettableProperties() {
    static const std::vector<Settable> table = {
        {"Camera Position", Kind::Choice, {"Extended", "Retracted"}},
        {"Temperature Control", Kind::Choice, {"Cool Down", "Warm Up"}},
        {"Acquisition Mode", Kind::Choice, {"Single Capture", "Live Mode"}},
        {"Autosave Raw Frames", Kind::Choice, {"Save", "Discard"}},
        {"Autosave Summed Image", Kind::Choice, {"Save", "Discard"}},
        {"Autosave Frames - Format", Kind::Choice, {"MRC", "TIFF"}},
        {"Autosave Frames - Format for Corrected Images", Kind::Choice, {"16bit"}},
        {"Binning Algorithm", Kind::Choice, {"Average", "Sum"}},
        {"Binning X", Kind::Integer, {}, 1, kSensorX},
        {"Binning Y", Kind::Integer, {}, 1, kSensorY},
        {"ROI Offset X", Kind::Integer, {}, 0, kSensorXLess1},
        {"ROI Offset Y", Kind::Integer, {}, 0, kSensorYLess1},
        {"ROI Dimension X", Kind::Integer, {}, 1, kSensorX},
        {"ROI Dimension Y", Kind::Integer, {}, 1, kSensorY},
        {"Exposure Time (seconds)", Kind::Number, {}, 0.0, 3600.0},
        {"Frames Per Second", Kind::Number, {}, 0.0, 1000.0},
        {"Correction Mode", Kind::Choice, {"Uncorrected Raw", "Dark Corrected", "Gain and Dark Corrected"}},
        {"Exposure Mode", Kind::Choice, {"Normal", "Dark", "Gain"}},
    };
    return table;
}

// The whole text must parse as a decimal integer within long long: "12" gives 12, while "12 ",
// "1.5" and "+3" give nothing.
std::optional<long long> WholeInteger(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// from_chars accepts "inf" and "nan", so the isfinite check is what keeps them out.
std::optional<double> WholeNumber(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Passed to hashAt with the noise seed and frame number for gain exposures.
enum : uint64_t { kGainStream = 3 };

}  // namespace

// Starts with the whole sensor as the read area at binning 1, so area() accepts the defaults.
DeCamera::DeCamera(std::string name, const vmic::Config& config)
    : name_(std::move(name)), config_(config), camera_(config) {
    values_ = {
        {"Camera Position", "Extended"},
        {"Temperature Control", "Cool Down"},
        {"Acquisition Mode", "Single Capture"},
        {"Autosave Raw Frames", "Discard"},
        {"Autosave Summed Image", "Discard"},
        {"Autosave Frames - Format", "MRC"},
        {"Autosave Frames - Format for Corrected Images", "16bit"},
        {"Binning Algorithm", "Average"},
        {"Binning X", "1"},
        {"Binning Y", "1"},
        {"ROI Offset X", "0"},
        {"ROI Offset Y", "0"},
        {"ROI Dimension X", std::to_string(config.emSensorWidth)},
        {"ROI Dimension Y", std::to_string(config.emSensorHeight)},
        {"Exposure Time (seconds)", "1.000000"},
        {"Frames Per Second", "25.000000"},
        {"Correction Mode", "Uncorrected Raw"},
        {"Exposure Mode", "Normal"},
    };
}

bool DeCamera::set(const std::string& property, const std::string& value) {
    const auto& table = SettableProperties();
    const auto spec =
        std::find_if(table.begin(), table.end(), [&](const Settable& s) { return property == s.name; });
    if (spec == table.end()) return false;
    // Resolves the sensor markers: on a 4096-pixel-wide sensor, ROI Offset X takes 0 to 4095 and
    // ROI Dimension X takes 1 to 4096.
    auto bound = [&](double b) {
        if (b == kSensorX) return 1.0 * sensorWidth();
        if (b == kSensorY) return 1.0 * sensorHeight();
        if (b == kSensorXLess1) return sensorWidth() - 1.0;
        if (b == kSensorYLess1) return sensorHeight() - 1.0;
        return b;
    };
    switch (spec->kind) {
        case Kind::Choice:
            if (std::find(spec->choices.begin(), spec->choices.end(), value) == spec->choices.end())
                return false;
            break;
        case Kind::Integer: {
            const auto n = WholeInteger(value);
            // Each integer is checked alone, so offset 100 with dimension 4096 on a 4096-wide
            // sensor passes here and is refused later by area().
            if (!n || *n < bound(spec->low) || *n > bound(spec->high)) return false;
            break;
        }
        case Kind::Number: {
            const auto x = WholeNumber(value);
            // Because low is exclusive, an exposure time of 0 is refused while 3600 is accepted.
            if (!x || *x <= spec->low || *x > spec->high) return false;
            break;
        }
    }
    // The client's text is stored as given, so get later returns "2.5" rather than a reformatted
    // number.
    values_[property] = value;
    return true;
}

std::optional<std::string> DeCamera::get(const std::string& property) const {
    // Stored properties win; the derived names below are never stored, so set refuses them as
    // unknown.
    if (const auto found = values_.find(property); found != values_.end()) return found->second;
    if (property == "Sensor Size X") return std::to_string(sensorWidth());
    if (property == "Sensor Size Y") return std::to_string(sensorHeight());
    // Integer division: ROI Dimension X 4096 with Binning X 3 reports 1365.
    if (property == "Image Size X") return std::to_string(number("ROI Dimension X") / number("Binning X"));
    if (property == "Image Size Y") return std::to_string(number("ROI Dimension Y") / number("Binning Y"));
    if (property == "Camera Position Status") return values_.at("Camera Position");
    if (property == "Temperature - Detector (Celsius)") {
        return values_.at("Temperature Control") == "Cool Down" ? "-20.50" : "21.30";
    }
    return std::nullopt;
}

int DeCamera::number(const std::string& property) const {
    // Only used for integer properties, whose stored text always parsed when set, so the fallback
    // 0 is not reached for them.
    return static_cast<int>(WholeInteger(values_.at(property)).value_or(0));
}

std::optional<ImageArea> DeCamera::area() const {
    ImageArea a{
        number("ROI Offset X"), number("ROI Offset Y"), number("Binning X"), number("Binning Y"), 0, 0};
    const int dimX = number("ROI Dimension X"), dimY = number("ROI Dimension Y");
    // Binning drops any remainder: dimension 10 at binning 3 gives width 3, so only 9 sensor
    // columns are read.
    a.width = dimX / a.binX;
    a.height = dimY / a.binY;
    // Refuses binning larger than the dimension (width 0) and an unbinned dimension that runs past
    // the sensor edge.
    if (a.width < 1 || a.height < 1 || a.offsetX + dimX > sensorWidth() ||
        a.offsetY + dimY > sensorHeight()) {
        return std::nullopt;
    }
    return a;
}

// The area and exposure as the camera protocol would ask for them.
CameraCommand DeCamera::commandOf(const ImageArea& area) const {
    CameraCommand command;
    // Seconds are rounded to whole milliseconds: 2.5 s gives 2500.
    command.exposureMs = static_cast<int32_t>(
        std::lround(WholeNumber(values_.at("Exposure Time (seconds)")).value_or(0) * 1000));
    command.left = area.offsetX;
    command.top = area.offsetY;
    // Right and bottom are inclusive and cover only width times binning: offset 0, width 3,
    // binning 3 gives left 0 and right 8.
    command.right = area.offsetX + area.width * area.binX - 1;
    command.bottom = area.offsetY + area.height * area.binY - 1;
    command.binX = area.binX;
    command.binY = area.binY;
    return command;
}

std::optional<vmic::EmImageTruth> DeCamera::truth(const vmic::Snapshot& state) const {
    const auto a = area();
    if (!a || values_.at("Acquisition Mode") != "Single Capture") return std::nullopt;
    return camera_.truth(state, commandOf(*a));
}

// Counts of the read area, binned as the binning algorithm says: the microscope's image, the dark level
// alone, or an even illumination for a gain reference.
std::vector<float> DeCamera::expose(const vmic::Snapshot& state, const ImageArea& area,
                                    uint64_t frame) const {
    const CameraCommand command = commandOf(area);
    const std::string& mode = values_.at("Exposure Mode");
    std::vector<float> counts;
    // Gain mode renders no scene: each output pixel starts at 1 and vmic::Expose applies an even
    // signal scaled by exposure time, binned pixel count and beam factor, with dark counts scaled
    // by the same pixel count.
    if (mode == "Gain") {
        const double binned = 1.0 * area.binX * area.binY;
        counts.assign(static_cast<size_t>(area.width) * area.height, 1.0f);
        const vmic::Exposure even{
            config_.emCountsPerMs * command.exposureMs * binned * vmic::BeamFactor(config_, state),
            config_.darkCounts * binned, config_.gainVariation,
            vmic::hashAt(config_.noiseSeed, kGainStream, static_cast<int64_t>(frame)),
            vmic::samplingOf(command, sensorWidth(), sensorHeight(), area.binX, area.binY)};
        vmic::Expose(counts, area.width, area.height, even);
    } else {
        vmic::Snapshot seen = state;
        // Dark mode renders a copy of the state with the beam off the camera, leaving the caller's
        // snapshot unchanged.
        if (mode == "Dark") seen.beamOnCamera = false;
        counts = camera_.render(seen, command, frame);
    }
    // Average divides by the binned pixel count, so at 2x2 each value becomes a quarter of the
    // rendered one; Sum leaves it.
    if (values_.at("Binning Algorithm") == "Average") {
        const float pixels = static_cast<float>(area.binX * area.binY);
        for (float& c : counts) c /= pixels;
    }
    return counts;
}

// The reference averaged over each output pixel's sensor pixels, when it covers the whole area.
std::optional<std::vector<float>> DeCamera::referenceOver(const std::optional<Reference>& reference,
                                                          const ImageArea& area) const {
    if (!reference) return std::nullopt;
    const ImageArea& r = reference->area;
    const int left = area.offsetX - r.offsetX, top = area.offsetY - r.offsetY;
    // Nothing unless the whole binned extent of the area lies inside the reference.
    if (left < 0 || top < 0 || left + area.width * area.binX > r.width ||
        top + area.height * area.binY > r.height) {
        return std::nullopt;
    }
    // Each output pixel averages a binX by binY block: reference at X offset 100 and width 512,
    // area at X offset 164, same Y offset, binning 2, gives left 64, and output column 3 of row 0
    // sums indices 70, 71, 582 and 583, divided by 4.
    std::vector<float> mean(static_cast<size_t>(area.width) * area.height);
    for (int row = 0; row < area.height; ++row) {
        for (int col = 0; col < area.width; ++col) {
            double sum = 0.0;
            for (int y = 0; y < area.binY; ++y) {
                const size_t first =
                    static_cast<size_t>(top + row * area.binY + y) * r.width + left + col * area.binX;
                sum += std::accumulate(reference->counts.begin() + first,
                                       reference->counts.begin() + first + area.binX, 0.0);
            }
            mean[static_cast<size_t>(row) * area.width + col] =
                static_cast<float>(sum / (area.binX * area.binY));
        }
    }
    return mean;
}

// Dark level and gain factor of each output pixel, from the references taken where they cover the area and
// from the sensor's patterns elsewhere; pixelsPerOutput scales a per-pixel level to the image's counts.
DeCamera::Correction DeCamera::correctionFor(const ImageArea& area, double pixelsPerOutput) const {
    // The area always comes from area(), so n is at least 1 and the mean below never divides by
    // zero.
    const size_t n = static_cast<size_t>(area.width) * area.height;
    // Only left and top are needed here; samplingOf gets the binning separately.
    CameraCommand command;
    command.left = area.offsetX;
    command.top = area.offsetY;
    // A zero-signal exposure, so PatternOf gives just the sensor's own dark and gain patterns for
    // this area, used where no reference covers it.
    const vmic::Exposure plain{
        0.0, config_.darkCounts, config_.gainVariation, 0,
        vmic::samplingOf(command, sensorWidth(), sensorHeight(), area.binX, area.binY)};
    const vmic::SensorPattern pattern = vmic::PatternOf(area.width, area.height, plain);
    Correction c;
    c.dark = referenceOver(dark_, area).value_or(pattern.dark);
    std::vector<float> flat;
    if (const auto bright = referenceOver(gain_, area)) {
        flat.resize(n);
        // The gain reference includes the dark level, so it is subtracted before the result serves
        // as the flat field; the dark is still per sensor pixel at this point.
        for (size_t i = 0; i < n; ++i) flat[i] = (*bright)[i] - c.dark[i];
    } else {
        flat = pattern.gain;
    }
    const double mean = std::accumulate(flat.begin(), flat.end(), 0.0) / static_cast<double>(n);
    c.gain.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Normalises to the mean flat: flats 90 and 110 give mean 100 and gains of about 1.11 and
        // 0.91; a flat at or below zero gives gain 0, so that pixel reads 0 once corrected.
        c.gain[i] = flat[i] > 0.0f ? static_cast<float>(mean / flat[i]) : 0.0f;
        // Scaled only after the flat is formed, so the subtraction above stays per sensor pixel.
        c.dark[i] = static_cast<float>(c.dark[i] * pixelsPerOutput);
    }
    return c;
}

std::optional<CameraImage> DeCamera::capture(const vmic::Snapshot& state, uint64_t frame) {
    const auto a = area();
    if (!a) return std::nullopt;
    std::vector<float> counts = expose(state, *a, frame);
    const std::string& mode = values_.at("Exposure Mode");
    const std::string& correction = values_.at("Correction Mode");
    // Only Normal exposures are corrected; Dark and Gain captures stay raw so they can serve as
    // references.
    if (mode == "Normal" && correction != "Uncorrected Raw") {
        // Averaged images are already per sensor pixel, while summed ones hold binX times binY
        // pixels each, so a dark level of 50 at 2x2 Sum becomes 200.
        const double pixels = values_.at("Binning Algorithm") == "Average" ? 1.0 : 1.0 * a->binX * a->binY;
        const Correction c = correctionFor(*a, pixels);
        const bool gain = correction == "Gain and Dark Corrected";
        for (size_t i = 0; i < counts.size(); ++i) {
            counts[i] = (counts[i] - c.dark[i]) * (gain ? c.gain[i] : 1.0f);
        }
    }
    CameraImage image{a->width, a->height, std::vector<uint16_t>(counts.size())};
    std::transform(counts.begin(), counts.end(), image.pixels.begin(),
                   [](float v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); });
    // Only unbinned Dark or Gain captures are kept, each replacing the previous reference of its
    // kind, and stored as the clamped 16-bit values that were sent.
    if (mode != "Normal" && a->binX == 1 && a->binY == 1) {
        Reference taken{*a, std::vector<float>(image.pixels.begin(), image.pixels.end())};
        (mode == "Dark" ? dark_ : gain_) = std::move(taken);
    }
    return image;
}

}  // namespace de
