/*
 * Serves the plug-in's host function table for a simulated camera host. Each implementation logs
 * its call, turns handles back into objects with checked casts, applies any fault switches from
 * the settings, takes pixels from the virtual camera, and signals a host error by throwing
 * `Raise`. `Entry` wraps each implementation into a C function with a trailing error parameter,
 * and `lookup` finds these functions by prototype text. The HostServices constructor builds the
 * single shared `State` that every function reads, so it must run before the plug-in calls
 * anything. `DoseFraction` objects carry their own mutex because a movie writer polls them from
 * another thread.
 */
#include "sim/dmhost/HostServices.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "platform/dm/HostFunctions.h"
#include "sim/dmhost/HostObjects.h"
#include "sim/dmhost/ScriptInterpreter.h"

namespace dmhost {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the host functions share. There is one instance, reached through `state`; the
// HostServices constructor creates it and nothing deletes it.
struct State {
    HostSettings settings;
    std::unique_ptr<VirtualK2> camera;
    std::unique_ptr<CallLog> log;
    std::mutex lock;  // the script host and the viewer
    ScriptHost scripts;
    // Cleared by stopViewer under `lock`.
    bool viewerRunning = true;
    std::atomic<bool> framesReleased{false};  // held movie frames may be processed
    // Records the thread that constructed the state (the HostServices constructor), so logCall can
    // tag calls that arrive from other threads.
    std::thread::id mainThread = std::this_thread::get_id();
};
// Null until HostServices is constructed; every host function dereferences it without a check.
State* state = nullptr;

// A host error: the call fails with this text.
struct Raise : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The log text of one argument.
std::string text(DmObject o) {
    // Logs the object's kind rather than its address, so log lines do not depend on where objects
    // were allocated.
    return o ? reinterpret_cast<HostObject*>(o)->kind() : "null";
}
std::string text(bool b) {
    return b ? "true" : "false";
}
std::string text(std::int32_t v) {
    return std::to_string(v);
}
std::string text(std::int64_t v) {
    return std::to_string(v);
}
// %g keeps six significant digits, so 0.0025 logs as "0.0025" and 1e-7 logs as "1e-07".
std::string text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
// A null string logs the same way as an empty one, as "".
std::string text(const char* s) {
    return std::string("\"") + EscapedText(s ? s : "") + "\"";
}

// Builds a line such as `CM_SetProcessing(parameters, 3)`. Each argument is formatted by the
// `text` overload that exactly matches its deduced type.
template <class... A>
void logCall(const char* name, A... args) {
    std::string line = std::string(name) + "(";
    bool first = true;
    ((line += (first ? "" : ", ") + text(args), first = false), ...);
    line += ")";
    if (state->settings.logThreads)
        line += std::this_thread::get_id() == state->mainThread ? " [main]" : " [call]";
    state->log->line(line);
}

// Rejects a null handle, or a handle of another kind (for example an image passed as parameters),
// with "Invalid <what>.". The handle must still point to some HostObject for the dynamic_cast to
// be meaningful.
template <class T>
T& objectOf(DmObject handle, const char* what) {
    auto* object = handle ? dynamic_cast<T*>(reinterpret_cast<HostObject*>(handle)) : nullptr;
    if (!object) throw Raise(std::string("Invalid ") + what + ".");
    return *object;
}

// Without real time, acquisitions return at once whatever their exposure is.
void sleepFor(double seconds) {
    if (state->settings.realTime && seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// An image the host makes for the plug-in; one row short under the short-images fault.
Image* newImage(const std::string& name, Pixels pixels) {
    // Drops the last row. Example: a 4×3 float image of 48 bytes becomes 4×2, keeping 48 / 3 × 2 =
    // 32 bytes. The kept bytes go into a new vector, so the camera's buffer is untouched.
    if (state->settings.faults.shortImages && pixels.height > 1) {
        --pixels.height;
        const std::size_t kept = pixels.bytes->size() / (pixels.height + 1) * pixels.height;
        pixels.bytes = std::make_shared<const std::vector<std::uint8_t>>(pixels.bytes->begin(),
                                                                         pixels.bytes->begin() + kept);
    }
    // The new image starts with one reference, which passes to the plug-in.
    auto* image = new Image;
    image->name = name;
    image->type = pixels.eightBit ? kDmUInt8 : kDmFloat32;
    image->width = pixels.width;
    image->height = pixels.height;
    image->own = pixels.bytes;
    // The plug-in only reads the images the host acquires.
    image->data = const_cast<std::uint8_t*>(image->own->data());
    return image;
}

// Dumps every plane, because bytes() covers the full depth.
void dump(const char* kind, const Image& image) {
    state->log->dump(kind, {static_cast<const std::uint8_t*>(image.data), image.bytes()});
}

// Copies float pixels into an image the caller made, which must match them.
void copyInto(Image& destination, const Pixels& pixels) {
    // Only a float destination with the same width and height and with memory of its own is
    // accepted. Eight-bit pixels are never copied.
    if (destination.type != kDmFloat32 || pixels.eightBit || destination.width != pixels.width ||
        destination.height != pixels.height || !destination.data) {
        throw Raise("The destination image does not match the acquisition.");
    }
    std::memcpy(destination.data, pixels.bytes->data(), pixels.bytes->size());
}

// The camera's check returns a problem text when the readout is unusable; that text becomes the
// host error.
Readout checked(const Parameters& parameters) {
    if (const auto problem = state->camera->check(parameters.readout)) throw Raise(*problem);
    return parameters.readout;
}

void acquisitionFault() {
    if (state->settings.faults.acquireError) throw Raise("Camera acquisition failed.");
}

// The implementations, as the host functions take them without their error parameter.

DmObject getCurrentCamera() {
    // Each call makes a new Camera object; the plug-in releases each one it gets.
    logCall("CM_GetCurrentCamera");
    return HandleOf(new Camera);
}

DmObject createDefaultParameters(DmObject camera) {
    logCall("CM_CreateAcquisitionParameters", camera);
    // Called only to validate the handle; the result is discarded.
    objectOf<Camera>(camera, "camera");
    auto* parameters = new Parameters;
    // The default readout spans the whole sensor. Every other readout field keeps the value
    // Readout gives it by default.
    parameters->readout.right = state->camera->sensorWidth();
    parameters->readout.bottom = state->camera->sensorHeight();
    return HandleOf(parameters);
}

DmObject createParameters(DmObject camera, std::int32_t processing, double exposure, std::int32_t binX,
                          std::int32_t binY, std::int32_t top, std::int32_t left, std::int32_t bottom,
                          std::int32_t right) {
    logCall("CM_CreateAcquisitionParameters", camera, processing, exposure, binX, binY, top, left, bottom,
            right);
    objectOf<Camera>(camera, "camera");
    auto* parameters = new Parameters;
    // The two fields after processing are set to zero.
    parameters->readout = {processing, 0, 0, exposure, binX, binY, top, left, bottom, right};
    return HandleOf(parameters);
}

void setProcessing(DmObject p, std::int32_t v) {
    logCall("CM_SetProcessing", p, v);
    objectOf<Parameters>(p, "parameters").readout.processing = v;
}
void setReadMode(DmObject p, std::int32_t v) {
    logCall("CM_SetReadMode", p, v);
    objectOf<Parameters>(p, "parameters").readout.readMode = v;
}
void setHardwareCorrections(DmObject p, std::int32_t v) {
    logCall("CM_SetHardwareCorrections", p, v);
    auto& parameters = objectOf<Parameters>(p, "parameters");
    // The handle is checked before the fault, so an invalid handle reports its own error even when
    // the fault is on.
    if (state->settings.faults.hardwareCorrectionsRefused)
        throw Raise("The camera refuses hardware corrections.");
    parameters.readout.hardwareCorrections = v;
}
void setContinuous(DmObject p, bool v) {
    logCall("CM_SetDoContinuousReadout", p, v);
    objectOf<Parameters>(p, "parameters").continuous = v;
}
void setAcquireStack(DmObject p, bool v) {
    logCall("CM_SetDoAcquireStack", p, v);
    objectOf<Parameters>(p, "parameters").stack = v;
}
void setAsyncReadout(DmObject p, std::int32_t v) {
    logCall("CM_SetDoAsyncReadout", p, v);
    objectOf<Parameters>(p, "parameters").asyncReadout = v;
}
void setFrameExposure(DmObject p, double v) {
    logCall("CM_SetFrameExposure", p, v);
    objectOf<Parameters>(p, "parameters").frameExposure = v;
}
void setAlignmentFilter(DmObject p, const char* v) {
    logCall("CM_SetAlignmentFilter", p, v);
    objectOf<Parameters>(p, "parameters").alignmentFilter = v ? v : "";
}

bool validate(DmObject camera, DmObject p) {
    logCall("CM_Validate_AcquisitionParameters", camera, p);
    objectOf<Camera>(camera, "camera");
    // Unlike `checked`, a problem gives false instead of a host error.
    return !state->camera->check(objectOf<Parameters>(p, "parameters").readout);
}

DmObject acquireImage(DmObject camera, DmObject p) {
    logCall("CM_AcquireImage", camera, p);
    objectOf<Camera>(camera, "camera");
    // The order is handles, readout, fault, wait, expose. The simulated exposure time passes
    // before any pixels exist.
    const Readout readout = checked(objectOf<Parameters>(p, "parameters"));
    acquisitionFault();
    sleepFor(readout.exposure);
    auto* image = newImage("Acquired", state->camera->expose(readout, 0));
    dump("image", *image);
    return HandleOf(image);
}

// Float pixels of width x height values.
Pixels floatPixels(std::int64_t width, std::int64_t height, const float* values) {
    auto bytes =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height) * sizeof(float));
    std::memcpy(bytes->data(), values, bytes->size());
    return {false, width, height, std::move(bytes)};
}

// An acquisition into an image the plug-in made, whose pixels `make` gives; dumped as `kind`.
template <class Make>
void acquireInto(const char* name, const char* kind, DmObject camera, DmObject p, DmObject destination,
                 Make make) {
    // Shared by the acquisitions that fill a plug-in's image: only the logged name, the dump label
    // and the pixel source differ.
    logCall(name, camera, p, destination);
    objectOf<Camera>(camera, "camera");
    const Readout readout = checked(objectOf<Parameters>(p, "parameters"));
    // The destination handle is checked before the acquire fault, so a bad image is reported even
    // when acquisitions are set to fail.
    auto& image = objectOf<Image>(destination, "image");
    acquisitionFault();
    sleepFor(readout.exposure);
    copyInto(image, make(readout));
    dump(kind, image);
}

void acquireImageInto(DmObject camera, DmObject p, DmObject destination) {
    acquireInto("CM_AcquireImage", "image", camera, p, destination,
                [](const Readout& r) { return state->camera->expose(r, 0); });
}

void acquireDarkReference(DmObject camera, DmObject p, DmObject destination) {
    acquireInto("CM_AcquireDarkReference", "dark", camera, p, destination, [](const Readout& r) {
        const std::vector<float> dark = state->camera->darkReference(r);
        return floatPixels(r.width(), r.height(), dark.data());
    });
}

DmObject getGainReference(DmObject camera, DmObject p) {
    logCall("CM_GetGainReference", camera, p);
    objectOf<Camera>(camera, "camera");
    const Readout readout = checked(objectOf<Parameters>(p, "parameters"));
    // The gain-reference fault gives a null handle with no error, which differs from acquireError.
    // It applies only after the parameters pass the check.
    if (state->settings.faults.noGainReference) return nullptr;
    const std::vector<float> gain = state->camera->gainReference(readout);
    auto* image = newImage("Gain reference", floatPixels(readout.width(), readout.height(), gain.data()));
    dump("gain", *image);
    return HandleOf(image);
}

DmObject createAcquisition(DmObject camera, DmObject p) {
    logCall("CM_CreateAcquisition", camera, p);
    objectOf<Camera>(camera, "camera");
    auto& parameters = objectOf<Parameters>(p, "parameters");
    const Readout readout = checked(parameters);
    acquisitionFault();
    auto* acquisition = new Acquisition;
    acquisition->readout = readout;
    // Marks the readout for viewing. `continuous` is copied from the parameters because sourceInit
    // refuses an acquisition without it.
    acquisition->readout.view = true;
    acquisition->continuous = parameters.continuous;
    return HandleOf(acquisition);
}

DmObject acquireImageStack(DmObject camera, DmObject p) {
    logCall("CM_AcquireImageStack", camera, p);
    objectOf<Camera>(camera, "camera");
    auto& parameters = objectOf<Parameters>(p, "parameters");
    Readout readout = checked(parameters);
    if (!parameters.stack) throw Raise("The parameters do not ask for a stack.");
    // `frames` comes from the total exposure and the frame exposure. A count below 1 raises before
    // the acquire fault is checked.
    const std::int64_t frames = StackFrameCount(readout.exposure, parameters.frameExposure);
    if (frames < 1) throw Raise("Invalid frame exposure.");
    acquisitionFault();
    // Each stack frame is read as bytes and exposed for one frame exposure, not for the total.
    readout.bytes = true;
    readout.exposure = parameters.frameExposure;
    auto* acquisition = new Acquisition;
    acquisition->readout = readout;
    acquisition->stack = state->camera->startStack(readout);
    acquisition->frameExposure = parameters.frameExposure;
    acquisition->frameCount = frames;
    // getNextFrame paces frame delivery against this time.
    acquisition->started = Clock::now();
    return HandleOf(acquisition);
}

std::int32_t getNumFrames(DmObject a) {
    logCall("CM_GetNumFrames", a);
    // The frame count is narrowed to the 32-bit return type.
    return static_cast<std::int32_t>(objectOf<Acquisition>(a, "acquisition").frameCount);
}

DmObject getNextFrame(DmObject a, bool* exposureDone) {
    logCall("CM_GetNextFrame", a);
    auto& acquisition = objectOf<Acquisition>(a, "acquisition");
    if (!exposureDone) throw Raise("Invalid argument.");
    // `k` is the number of frames delivered so far, which is also the 0-based index of the next
    // frame.
    const std::int64_t k = acquisition.delivered;
    const auto& faults = state->settings.faults;
    // The error does not advance `delivered`, so every later call on this acquisition raises the
    // same error again.
    if (faults.frameError && *faults.frameError == k) throw Raise("Frame readout failed.");
    // Example: with frameCount 10, stack-short=3 gives 3 available frames, and stack-short=20
    // gives 10.
    const std::int64_t available = faults.stackShort
                                       ? std::min<std::int64_t>(*faults.stackShort, acquisition.frameCount)
                                       : acquisition.frameCount;
    // Past the end, the call returns null and reports the exposure as done. Under stack-short the
    // third frame comes with done false, because 3 ≠ 10, and the fourth call returns null.
    if (k >= available) {
        *exposureDone = true;
        return nullptr;
    }
    // Waits until frame k's exposure would end. Example: frame exposure 0.05 s and k = 3 give 0.2
    // s after `started`.
    if (state->settings.realTime) {
        std::this_thread::sleep_until(
            acquisition.started + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>((k + 1) * acquisition.frameExposure)));
    }
    auto* image = newImage("Frame", acquisition.stack.frame(static_cast<std::uint64_t>(k)));
    acquisition.delivered = k + 1;
    *exposureDone = acquisition.delivered == acquisition.frameCount;
    dump("frame", *image);
    return HandleOf(image);
}

void getElapsed(DmObject a, double* elapsed) {
    logCall("CM_GetElapsedExposureTime", a);
    auto& acquisition = objectOf<Acquisition>(a, "acquisition");
    if (!elapsed) throw Raise("Invalid argument.");
    *elapsed = static_cast<double>(acquisition.delivered) * acquisition.frameExposure;
}

DmObject getDefects(DmObject camera, const char* kind) {
    logCall("CM_CCD_GetSystemDefectLocations", camera, kind);
    objectOf<Camera>(camera, "camera");
    auto* group = new TagGroup;
    // The positions are the same on every run. Example: i = 0 gives (17 mod W, 31 mod H), and i =
    // 1 gives (114 mod W, 84 mod H).
    for (int i = 0; i < state->settings.faults.defects; ++i) {
        group->points.emplace_back((17 + 97 * i) % state->camera->sensorWidth(),
                                   (31 + 53 * i) % state->camera->sensorHeight());
    }
    // Dumps the raw bytes of the pair vector, two 64-bit values per defect.
    state->log->dump("defects", {reinterpret_cast<const std::uint8_t*>(group->points.data()),
                                 group->points.size() * sizeof group->points[0]});
    return HandleOf(group);
}

void stopViewer(bool wait) {
    logCall("CM_StopCurrentCameraViewer", wait);
    // The flag is set under the same lock that executeScript holds.
    std::lock_guard guard(state->lock);
    state->viewerRunning = false;
}

DmObject findScriptClass(const char* name) {
    logCall("FindScriptClassByName", name);
    // A null name is treated as empty, so it finds no class.
    const std::string wanted = name ? name : "";
    // Only these two names are known. Any other name gets a null handle with no host error.
    if (wanted == "cm_acquisitionimagesource" ||
        (wanted == "k2_dosefracacquisition" && !state->settings.faults.noDoseFractionClass)) {
        return HandleOf(new ScriptClass(wanted));
    }
    return nullptr;
}

DmObject newScriptObject(DmObject c) {
    logCall("ScriptClassNewObject", c);
    auto& scriptClass = objectOf<ScriptClass>(c, "script class");
    // The class name picks the object kind. Any other class gets a plain ScriptInstance.
    if (scriptClass.name == "cm_acquisitionimagesource") return HandleOf(new ImageSource);
    if (scriptClass.name == "k2_dosefracacquisition") return HandleOf(new DoseFraction);
    return HandleOf(new ScriptInstance(scriptClass.name));
}

void sourceInit(DmObject s, DmObject a, DmObject extra, std::int32_t flags) {
    logCall("IMGSRC_Init", s, a, extra, flags);
    auto& source = objectOf<ImageSource>(s, "image source");
    auto& acquisition = objectOf<Acquisition>(a, "acquisition");
    if (!acquisition.continuous) throw Raise("The acquisition is not continuous.");
    // The new acquisition gets its reference before the old one is released, so initializing again
    // with the same acquisition never frees it.
    acquisition.addRef();
    if (source.acquisition) source.acquisition->release();
    source.acquisition = &acquisition;
}

void sourceBegin(DmObject s) {
    logCall("IMGSRC_BeginAcquisition", s);
    auto& source = objectOf<ImageSource>(s, "image source");
    // Begin requires a prior sourceInit; it restarts the frame cadence from now.
    if (!source.acquisition) throw Raise("The image source has no acquisition.");
    source.running = true;
    source.lastFrame = Clock::now();
}

bool sourceAcquireTo(DmObject s, DmObject destination, bool restart, double wait, bool* flag) {
    logCall("IMGSRC_AcquireTo", s, destination, restart, wait);
    auto& source = objectOf<ImageSource>(s, "image source");
    auto& image = objectOf<Image>(destination, "image");
    if (!flag) throw Raise("Invalid argument.");
    if (!source.running) throw Raise("The image source is not running.");
    const Readout& readout = source.acquisition->readout;
    // The stall fault waits at most 0.5 s or `wait`, whichever is shorter, and then reports no
    // frame. It leaves `flag` and the frame count unchanged.
    if (state->settings.faults.viewStall) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.5)));
        return false;
    }
    // The next frame is due one exposure after the last one. Example: exposure 0.1 s, 0.02 s
    // already passed and wait 0.05 s gives due at 0.1 s and limit at 0.07 s, so the call sleeps to
    // the limit and returns false.
    if (state->settings.realTime) {
        const auto due = source.lastFrame + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(readout.exposure));
        const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(std::max(0.0, wait)));
        if (due > limit) {
            std::this_thread::sleep_until(limit);
            return false;
        }
        std::this_thread::sleep_until(due);
        // Advancing by exactly one exposure, not to now, keeps the frames on a fixed cadence.
        source.lastFrame = due;
    }
    // The running count is the frame index, so successive view frames are exposed with successive
    // indices.
    copyInto(image, state->camera->expose(readout, source.frames++));
    *flag = true;
    dump("view", image);
    return true;
}

void sourceFinish(DmObject s) {
    logCall("IMGSRC_FinishAcquisition", s);
    // The acquisition is kept; the ImageSource destructor releases it.
    objectOf<ImageSource>(s, "image source").running = false;
}

DmObject createImageOver(const char* name, std::int32_t type, std::int64_t width, std::int64_t height,
                         void* data) {
    logCall("ImageCreateOverData", name, type, width, height);
    if ((type != kDmFloat32 && type != kDmUInt8) || width < 1 || height < 1 || !data) {
        throw Raise("Invalid image data.");
    }
    auto* image = new Image;
    image->name = name ? name : "";
    image->type = type;
    image->width = width;
    image->height = height;
    // The image points at the caller's memory and leaves `own` empty. The caller must keep that
    // memory alive for the image's lifetime.
    image->data = data;
    return HandleOf(image);
}

// Not logged. Fills the description with the pixel pointer, the type, a zero, the width and the
// height.
void lockData(DmObject i, DmImageData* out) {
    auto& image = objectOf<Image>(i, "image");
    if (!out) throw Raise("Invalid argument.");
    *out = {image.data, image.type, 0, image.width, image.height};
}

// Only validates the handle; there is nothing to unlock.
void unlockData(DmObject i) {
    objectOf<Image>(i, "image");
}

// A new image without pixels, named and shaped as `model` with `depth` planes.
Image* imageLike(const Image& model, std::int64_t depth) {
    // `data` and `own` stay empty; callers set them.
    auto* image = new Image;
    image->name = model.name;
    image->type = model.type;
    image->width = model.width;
    image->height = model.height;
    image->depth = depth;
    return image;
}

DmObject slice2(DmObject i, std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t dimX,
                std::int32_t countX, std::int32_t stepX, std::int32_t dimY, std::int32_t countY,
                std::int32_t stepY) {
    logCall("Slice2", i, x0, y0, z0, dimX, countX, stepX, dimY, countY, stepY);
    auto& image = objectOf<Image>(i, "image");
    // Whole planes only: the view shares the plane's pixels.
    if (x0 != 0 || y0 != 0 || z0 < 0 || z0 >= image.depth || dimX != 0 || dimY != 1 || stepX != 1 ||
        stepY != 1 || countX != image.width || countY != image.height) {
        throw Raise("Unsupported slice.");
    }
    auto* plane = imageLike(image, 1);
    // Sharing `own` keeps the stack's bytes alive after the stack itself is released. An image
    // made over a caller's memory has no `own`, so its planes do not keep that memory alive.
    plane->own = image.own;
    plane->data =
        static_cast<std::uint8_t*>(image.data) + image.planeBytes() * static_cast<std::uint64_t>(z0);
    return HandleOf(plane);
}

DmObject cloneImage(DmObject i) {
    logCall("ImageClone", i);
    const auto& image = objectOf<Image>(i, "image");
    const auto* from = static_cast<const std::uint8_t*>(image.data);
    // The clone always owns a copy, even when the source was made over a caller's memory.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(from, from + image.bytes());
    auto* copy = imageLike(image, image.depth);
    copy->own = bytes;
    copy->data = const_cast<std::uint8_t*>(bytes->data());
    return HandleOf(copy);
}

void rawCopy(DmObject s, DmObject d) {
    logCall("RawCopyImage", s, d);
    const auto& source = objectOf<Image>(s, "image");
    auto& destination = objectOf<Image>(d, "image");
    if (source.type != destination.type || source.width != destination.width ||
        source.height != destination.height || source.depth != destination.depth) {
        throw Raise("The images differ in size or type.");
    }
    // memmove allows source and destination to overlap, such as copying an image onto itself.
    std::memmove(destination.data, source.data, source.bytes());
}

void doseSetFrameExposure(DmObject d, double v) {
    logCall("DoseFrac_SetFrameExposure", d, v);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    // Every setter takes the object's lock, because the movie writer reads it from its own thread.
    std::lock_guard guard(dose.lock);
    dose.frameExposure = v;
}
void doseSetAlignOption(DmObject d, std::int32_t v) {
    logCall("DoseFrac_SetAlignOption", d, v);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    dose.alignOption = v;
}
void doseSetHardwareProcessing(DmObject d, std::int32_t v) {
    logCall("DoseFrac_SetHardwareProcessing", d, v);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    dose.hardwareProcessing = v;
}
void doseSetFilter(DmObject d, const char* v) {
    logCall("DoseFrac_SetFilter", d, v);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    dose.filter = v ? v : "";
}
void doseSetAsync(DmObject d, bool v) {
    logCall("DoseFrac_SetAsyncOption", d, v);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    dose.async = v;
}

// The movie's frames as one stack image and their sum; every frame is dumped ("movie"), then the sum.
DmObject doseAcquire(DmObject d, DmObject camera, DmObject p, DmObject* stackOut) {
    logCall("DoseFrac_AcquireImage", d, camera, p);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    objectOf<Camera>(camera, "camera");
    Readout readout = checked(objectOf<Parameters>(p, "parameters"));
    if (!stackOut) throw Raise("Invalid argument.");
    // The lock is held only while the frame exposure is read and checked. A raise here unlocks it
    // during unwinding.
    std::unique_lock guard(dose.lock);
    const double frameExposure = dose.frameExposure;
    const std::int64_t frames = StackFrameCount(readout.exposure, frameExposure);
    if (frames < 1) throw Raise("Invalid frame exposure.");
    acquisitionFault();
    // Unlocked while the frames are built, so the writer's polls are not blocked.
    guard.unlock();
    readout.exposure = frameExposure;
    const VirtualK2::Stack stack = state->camera->startStack(readout);
    const std::uint64_t plane = static_cast<std::uint64_t>(readout.width()) * readout.height();
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(plane * frames * sizeof(float));
    std::vector<double> sum(plane, 0.0);
    // Frame k is copied into slot k of one buffer of `frames` planes, and summed in double
    // precision.
    for (std::int64_t k = 0; k < frames; ++k) {
        const Pixels frame = stack.movieFrame(static_cast<std::uint64_t>(k));
        std::memcpy(bytes->data() + k * plane * sizeof(float), frame.bytes->data(), frame.bytes->size());
        const auto* values = reinterpret_cast<const float*>(frame.bytes->data());
        for (std::uint64_t j = 0; j < plane; ++j) sum[j] += values[j];
        state->log->dump("movie", *frame.bytes);
    }
    // The whole movie's time passes once, after every frame is built.
    sleepFor(readout.exposure * static_cast<double>(frames));
    auto* stackImage = new Image;
    stackImage->name = "Stack";
    stackImage->width = readout.width();
    stackImage->height = readout.height();
    stackImage->depth = frames;
    // `data` is taken before `bytes` is moved, because the move leaves `bytes` empty.
    stackImage->data = bytes->data();
    stackImage->own = std::move(bytes);
    const std::vector<float> total(sum.begin(), sum.end());
    auto* sumImage = newImage("Sum", floatPixels(readout.width(), readout.height(), total.data()));
    dump("sum", *sumImage);
    // The frame count, abort flag and start time are published together. `started` falls after the
    // sleep, so asynchronous pacing counts from the moment the acquisition returns.
    guard.lock();
    dose.frames = frames;
    dose.aborted = false;
    dose.started = Clock::now();
    *stackOut = HandleOf(stackImage);
    return HandleOf(sumImage);
}

// Frames processed so far: all of them at once for a synchronous acquisition; an asynchronous one
// processes them at the frame exposure's pace under --real-time, and none until "release-frames" under
// the hold fault.
std::int64_t processedFrames(DoseFraction& dose) {
    // The caller must hold dose.lock. Example: an asynchronous real-time movie of 20 frames at 0.1
    // s has processed 3 frames 0.35 s after `started`.
    if (!dose.async) return dose.frames;
    // `framesReleased` is process-wide and never cleared here. Once frames are released, later
    // held acquisitions pass too.
    if (state->settings.faults.doseFracHold && !state->framesReleased) return 0;
    // `!(x > 0.0)` also catches zero, negative and NaN frame exposures, which would otherwise
    // divide badly below.
    if (!state->settings.realTime || !(dose.frameExposure > 0.0)) return dose.frames;
    const double elapsed = std::chrono::duration<double>(Clock::now() - dose.started).count();
    return std::min(dose.frames, static_cast<std::int64_t>(elapsed / dose.frameExposure));
}

// Not logged, because the writer polls it repeatedly.
std::int32_t doseProcessed(DmObject d) {
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    return static_cast<std::int32_t>(processedFrames(dose));
}

bool doseIsDone(DmObject d) {
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    // Before any acquisition `frames` is 0 and processedFrames also gives 0, so a fresh object
    // already counts as done.
    return dose.aborted || processedFrames(dose) == dose.frames;
}

void doseAbort(DmObject d) {
    logCall("DoseFrac_Abort", d);
    auto& dose = objectOf<DoseFraction>(d, "dose-fractionation object");
    std::lock_guard guard(dose.lock);
    // Only sets the flag; doseIsDone then reports done. It does not stop an acquisition in
    // progress.
    dose.aborted = true;
}

std::int32_t countTags(DmObject g) {
    logCall("TagGroupCountTags", g);
    return static_cast<std::int32_t>(objectOf<TagGroup>(g, "tag group").points.size());
}

// Not logged. A bad index or a null output raises the same error, and a successful call always
// returns true.
bool indexedLongPoint(DmObject g, std::int32_t index, std::int64_t* a, std::int64_t* b) {
    auto& group = objectOf<TagGroup>(g, "tag group");
    if (index < 0 || static_cast<std::size_t>(index) >= group.points.size() || !a || !b) {
        throw Raise("Tag index out of range.");
    }
    *a = group.points[index].first;
    *b = group.points[index].second;
    return true;
}

double executeScript(const char* script) {
    logCall("ExecuteScriptString", script);
    // The script fault raises before the lock is taken. Scripts run under state->lock, and a
    // ScriptError becomes a host error carrying its text.
    if (state->settings.faults.scriptError) throw Raise("Script error.");
    std::lock_guard guard(state->lock);
    try {
        return RunScript(script ? script : "", state->scripts);
    } catch (const ScriptError& e) {
        throw Raise(e.what());
    }
}

// The C entry of an implementation: a raised error fills the error parameter.
template <class Signature, Signature Impl>
struct Entry;
// `call` takes the implementation's parameters plus a trailing error parameter, as the C table
// expects.
template <class R, class... A, R (*Impl)(A...)>
struct Entry<R (*)(A...), Impl> {
    static R call(A... args, DmError* error) {
        try {
            return Impl(args...);
        } catch (const std::exception& e) {
            // A failure returns fail's value-initialized result: a null handle, zero or false.
            return fail(error, e.what());
        } catch (...) {
            return fail(error, "Unknown host error.");
        }
    }

private:
    static R fail(DmError* error, const char* text) {
        if (error) {
            error->failed = 1;
            // snprintf truncates the text to the buffer and always ends it with a terminator.
            std::snprintf(error->text, sizeof error->text, "%s", text);
        }
        state->log->line(std::string("error: ") + text);
        // A void implementation returns nothing; the others return a value-initialized R.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

using FunctionTable = std::map<std::string, DmFunction, std::less<>>;

// The static_assert rejects, at compile time, any implementation whose wrapped signature differs
// from the table's. The pointer is stored as a generic DmFunction, and the plug-in must cast it
// back to F::Type.
template <class F, auto Impl>
void add(FunctionTable& table) {
    using E = Entry<decltype(Impl), Impl>;
    static_assert(std::is_same_v<decltype(&E::call), typename F::Type>, "signature differs from the table");
    table[F::prototype] = reinterpret_cast<DmFunction>(&E::call);
}

const FunctionTable& functions() {
    // Built once; a function-local static is initialized safely even if threads look functions up
    // concurrently.
    static const FunctionTable table = [] {
        FunctionTable t;
        using namespace dm::fn;
        add<CM_GetCurrentCamera, &getCurrentCamera>(t);
        add<CM_CreateDefaultParameters, &createDefaultParameters>(t);
        add<CM_CreateAcquisitionParameters, &createParameters>(t);
        add<CM_SetProcessing, &setProcessing>(t);
        add<CM_SetReadMode, &setReadMode>(t);
        add<CM_SetHardwareCorrections, &setHardwareCorrections>(t);
        add<CM_SetDoContinuousReadout, &setContinuous>(t);
        add<CM_SetDoAcquireStack, &setAcquireStack>(t);
        add<CM_SetDoAsyncReadout, &setAsyncReadout>(t);
        add<CM_SetFrameExposure, &setFrameExposure>(t);
        add<CM_SetAlignmentFilter, &setAlignmentFilter>(t);
        add<CM_Validate_AcquisitionParameters, &validate>(t);
        add<CM_AcquireImage, &acquireImage>(t);
        add<CM_AcquireImageInto, &acquireImageInto>(t);
        add<CM_AcquireDarkReference, &acquireDarkReference>(t);
        add<CM_GetGainReference, &getGainReference>(t);
        add<CM_CreateAcquisition, &createAcquisition>(t);
        add<CM_AcquireImageStack, &acquireImageStack>(t);
        add<CM_GetNumFrames, &getNumFrames>(t);
        add<CM_GetNextFrame, &getNextFrame>(t);
        add<CM_GetElapsedExposureTime, &getElapsed>(t);
        add<CM_CCD_GetSystemDefectLocations, &getDefects>(t);
        add<CM_StopCurrentCameraViewer, &stopViewer>(t);
        add<FindScriptClassByName, &findScriptClass>(t);
        add<ScriptClassNewObject, &newScriptObject>(t);
        add<IMGSRC_Init, &sourceInit>(t);
        add<IMGSRC_BeginAcquisition, &sourceBegin>(t);
        add<IMGSRC_AcquireTo, &sourceAcquireTo>(t);
        add<IMGSRC_FinishAcquisition, &sourceFinish>(t);
        add<ImageCreateOverData, &createImageOver>(t);
        add<ImageLockData, &lockData>(t);
        add<ImageUnlockData, &unlockData>(t);
        add<Slice2, &slice2>(t);
        add<ImageClone, &cloneImage>(t);
        add<RawCopyImage, &rawCopy>(t);
        add<DoseFrac_SetFrameExposure, &doseSetFrameExposure>(t);
        add<DoseFrac_SetAlignOption, &doseSetAlignOption>(t);
        add<DoseFrac_SetHardwareProcessing, &doseSetHardwareProcessing>(t);
        add<DoseFrac_SetFilter, &doseSetFilter>(t);
        add<DoseFrac_SetAsyncOption, &doseSetAsync>(t);
        add<DoseFrac_AcquireImage, &doseAcquire>(t);
        add<DoseFrac_GetNumFramesProcessed, &doseProcessed>(t);
        add<DoseFrac_IsDone, &doseIsDone>(t);
        add<DoseFrac_Abort, &doseAbort>(t);
        add<TagGroupCountTags, &countTags>(t);
        add<TagGroupGetIndexedTagAsLongPoint, &indexedLongPoint>(t);
        add<ExecuteScriptString, &executeScript>(t);
        return t;
    }();
    return table;
}

// Matching is on the exact prototype text, and an unknown text gives null. std::less<> lets a
// string_view be found without building a string.
DmFunction lookup(const char* prototype) {
    if (!prototype) return nullptr;
    const auto found = functions().find(std::string_view(prototype));
    return found == functions().end() ? nullptr : found->second;
}

void reportError(const char* text) {
    const std::string_view message = text ? text : "";
    // The plug-in's own texts may already begin with "Error" ("Error: Invalid file name. ", "Error 28811:
    // ..."); the line says it once.
    const bool labelled = message.rfind("Error", 0) == 0;
    std::printf("%s%s\n", labelled ? "" : "Error: ", std::string(message).c_str());
    std::fflush(stdout);
    // The log keeps the text exactly as given, without the added label.
    state->log->line(std::string("ReportError(") + dmhost::EscapedText(text ? text : "") + ")");
}

}  // namespace

// The state is kept until the process ends: the plug-in is never unloaded, and its objects may still
// call in while the host closes.
HostServices::HostServices(const HostSettings& settings, std::unique_ptr<VirtualK2> camera) {
    // A second HostServices would replace the pointer; the functions then serve the newer state.
    state = new State;
    state->settings = settings;
    state->log = std::make_unique<CallLog>(settings.logPath, settings.dumpDir);
    // The script host's sizes come from the configured readout, or from the sensor when none is
    // set. The camera is read here, before it is moved into the state below.
    state->scripts.sensorX = settings.readoutX > 0 ? settings.readoutX : camera->sensorWidth();
    state->scripts.sensorY = settings.readoutY > 0 ? settings.readoutY : camera->sensorHeight();
    state->camera = std::move(camera);
    // The table holds its size, the version (0 under the no-version fault), lookup and error
    // reporting, and reference add and release functions that ignore null handles.
    table_ = {sizeof(DmHostTable),
              settings.faults.noVersion ? 0u : settings.version,
              &lookup,
              &reportError,
              [](DmObject o) {
                  if (o) reinterpret_cast<HostObject*>(o)->addRef();
              },
              [](DmObject o) {
                  if (o) reinterpret_cast<HostObject*>(o)->release();
              }};
}

HostServices::~HostServices() = default;

CallLog& HostServices::log() {
    return *state->log;
}

void HostServices::releaseFrames() {
    // Lifts the hold fault for every DoseFraction at once; processedFrames then paces or completes
    // them.
    state->framesReleased = true;
}

}  // namespace dmhost
