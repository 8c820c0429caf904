/*
 * Reads "key = value" text over the defaults of a Config. A static table maps each key to a setter
 * closure built from a pointer to a Config field, or to a field of one of its CameraGeometry
 * members, and the closure parses the value as that field's own type. ApplyConfigLine strips
 * comments and blanks, splits the line, looks up the key and calls its setter. LoadConfig feeds it
 * the file line by line and stops at the first failure. EmptyAreaLines writes three fields back in
 * the same key form, so the text can be read again.
 */
#include "sim/vmic/Config.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>

namespace vmic {
namespace {

std::string trim(const std::string& text) {
    // Trims only spaces, tabs and carriage returns, so " spot_size \t" gives "spot_size"; a line
    // of nothing but these gives an empty string.
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

template <typename T>
bool parseNumber(const std::string& text, T& out) {
    // Parses into a temporary, so a failed parse leaves the field as it was. The whole text must
    // be consumed: "2.5" for an integer field, "1e-3 m", an empty value or a leading '+' all fail,
    // and so does an out-of-range value such as 40000 for an int16_t field.
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

using Setter = std::function<bool(Config&, const std::string&)>;

template <typename T>
Setter field(T Config::*member) {
    // T is deduced from the member, so each key parses with its own field's type and range.
    return [member](Config& c, const std::string& v) { return parseNumber(v, c.*member); };
}

Setter geometryField(CameraGeometry Config::*camera, double CameraGeometry::*member) {
    // Reaches two levels deep: the config's camera member first, then that camera's double.
    return [camera, member](Config& c, const std::string& v) { return parseNumber(v, (c.*camera).*member); };
}

const std::map<std::string, Setter>& setters() {
    // Built once, on first use. Config fields without a key here, such as the sensor widths and
    // heights, keep their defaults whatever the file says.
    static const std::map<std::string, Setter> table = {
        {"stage_xy_limit", field(&Config::stageXYLimit)},
        {"stage_z_limit", field(&Config::stageZLimit)},
        {"tilt_limit", field(&Config::tiltLimitDeg)},
        {"backlash_x", field(&Config::backlashX)},
        {"backlash_y", field(&Config::backlashY)},
        {"drift_x", field(&Config::driftX)},
        {"drift_y", field(&Config::driftY)},
        {"drift_seconds", field(&Config::driftSeconds)},
        {"z_eucentric", field(&Config::zEucentric)},
        {"magnification", field(&Config::magnification)},
        {"spot_size", field(&Config::spotSize)},
        {"high_tension_kv", field(&Config::highTensionKv)},
        {"defocus", field(&Config::initialDefocus)},
        {"intensity", field(&Config::initialIntensity)},
        {"cs_mm", field(&Config::csMm)},
        {"amplitude_contrast", field(&Config::amplitudeContrast)},
        {"b_factor", field(&Config::bFactor)},
        {"focal_spread", field(&Config::focalSpread)},
        {"hole_diameter", field(&Config::holeDiameter)},
        {"hole_pitch", field(&Config::holePitch)},
        {"hole_jitter", field(&Config::holeJitter)},
        {"missing_holes", field(&Config::missingHoles)},
        {"carbon_transmission", field(&Config::carbonTransmission)},
        {"carbon_phase_rms", field(&Config::carbonPhaseRms)},
        {"ice_phase_rms", field(&Config::icePhaseRms)},
        {"smooth_phase_rms", field(&Config::smoothPhaseRms)},
        {"particle_phase", field(&Config::particlePhase)},
        {"specimen_seed", field(&Config::specimenSeed)},
        {"empty_area_x", field(&Config::emptyAreaX)},
        {"empty_area_y", field(&Config::emptyAreaY)},
        {"empty_area_side", field(&Config::emptyAreaSide)},
        {"tv_search_pixel_size", geometryField(&Config::tvSearch, &CameraGeometry::pixelSize)},
        {"tv_search_rotation", geometryField(&Config::tvSearch, &CameraGeometry::rotationDeg)},
        {"tv_high_mag_pixel_size", geometryField(&Config::tvHighMag, &CameraGeometry::pixelSize)},
        {"tv_high_mag_rotation", geometryField(&Config::tvHighMag, &CameraGeometry::rotationDeg)},
        {"em_pixel_size", geometryField(&Config::em, &CameraGeometry::pixelSize)},
        {"em_rotation", geometryField(&Config::em, &CameraGeometry::rotationDeg)},
        {"tv_counts_per_ms", field(&Config::tvCountsPerMs)},
        {"tv_level_per_count", field(&Config::tvLevelPerCount)},
        {"em_counts_per_ms", field(&Config::emCountsPerMs)},
        {"dark_counts", field(&Config::darkCounts)},
        {"gain_variation", field(&Config::gainVariation)},
        {"noise_seed", field(&Config::noiseSeed)},
        {"spot_sigma", field(&Config::spotSigma)},
        {"spot_floor", field(&Config::spotFloor)},
        {"spot_pixels_per_shift", field(&Config::spotPixelsPerShift)},
        {"spot_offset_x", field(&Config::spotOffsetX)},
        {"spot_offset_y", field(&Config::spotOffsetY)},
    };
    return table;
}

}  // namespace

bool ApplyConfigLine(Config& config, const std::string& line, std::string& error) {
    // The comment is cut off before trimming, so "drift_x = 1e-9 # per s" becomes "drift_x =
    // 1e-9". A '#' inside a value also ends it.
    const std::string text = trim(line.substr(0, line.find('#')));
    // Blank and comment-only lines succeed and change nothing.
    if (text.empty()) return true;
    // Only the first '=' splits the line; any later '=' stays in the value, which then fails to
    // parse.
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        error = "expected key = value: " + text;
        return false;
    }
    const std::string key = trim(text.substr(0, equals));
    const std::string value = trim(text.substr(equals + 1));
    // Lines are applied in order, so a key that appears twice keeps its last value.
    const auto setter = setters().find(key);
    if (setter == setters().end()) {
        error = "unknown key: " + key;
        return false;
    }
    // On a bad value the field keeps its earlier value, but any lines already applied stay
    // applied.
    if (!setter->second(config, value)) {
        error = "bad value for " + key + ": " + value;
        return false;
    }
    return true;
}

std::string EmptyAreaLines(const Config& config) {
    std::string lines;
    for (const auto& [key, value] : {std::pair{"empty_area_x", config.emptyAreaX},
                                     {"empty_area_y", config.emptyAreaY},
                                     {"empty_area_side", config.emptyAreaSide}}) {
        char number[32];
        // Reading the line back through ApplyConfigLine gives the identical double, and 32 bytes
        // hold any double in this form.
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;  // shortest exact form
        lines += std::string(key) + " = " + std::string(number, end) + "\n";
    }
    return lines;
}

std::optional<Config> LoadConfig(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    Config config;
    std::string line;
    // Numbering starts at 1, so an error reads like "cfg.txt:7: unknown key: foo". An empty file
    // gives the defaults.
    for (int number = 1; std::getline(file, line); ++number) {
        if (!ApplyConfigLine(config, line, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return std::nullopt;
        }
    }
    return config;
}

}  // namespace vmic
