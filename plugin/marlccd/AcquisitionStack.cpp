/*
 * Drives the host's camera manager for three jobs that all hand their data to the client through
 * the one shared image memory: a frame stack, a gain reference and the defect list. Start sizes
 * and opens the memory for one whole frame and begins an asynchronous stack. Each NextFrame then
 * writes one frame, sets the valid, exposure-done and elapsed words and signals the client. Finish
 * closes the memory and restores the camera after the last frame or on any failure. GainReference
 * and DefectLocations open, fill, signal and close the memory within one call, and each refuses to
 * run while the memory is open, so a running stack blocks them.
 */
#include "plugin/marlccd/AcquisitionStack.h"

#include <vector>

#include "plugin/memory/K2SharedMemory.h"

using namespace dm::fn;

// A stack given up before its end (a new stack, or a client that went away) frees the memory and the
// camera for the next one.
CAcquisitionStack::~CAcquisitionStack() {
    // A stack still running goes through Finish so the camera is restored as well; otherwise the
    // memory is only closed if this object still records holding it.
    if (!done) {
        Finish();
    } else if (holdsMemory) {
        K2SharedMemory::Instance().Close();
    }
}

bool CAcquisitionStack::Start(const K2Settings& settings) {
    auto& memory = K2SharedMemory::Instance();
    // The frame exposure test is written as !(x > 0) so that NaN is refused along with zero and
    // negatives; an open memory means another stack or job owns it.
    if (!settings.Valid() || !(settings.frameExposure > 0.0f) || memory.IsOpen()) return false;
    width = settings.Width();
    height = settings.Height();
    pixelCount = settings.PixelCount();
    // One byte per pixel only for read mode 3 with software corrections 1, else four-byte floats;
    // a 1024 x 1024 frame then needs 1,048,576 or 4,194,304 bytes, and NextFrame expects the
    // matching image type.
    bytesPerPixel = settings.readMode == 3 && settings.swCorrections == 1 ? 1 : 4;
    // The size is multiplied in 64 bits; HoldsPayload false means the client's memory cannot take
    // a frame that large, and the memory is closed again so it does not stay open.
    if (!memory.Open(static_cast<std::uint64_t>(bytesPerPixel) * pixelCount) || !memory.HoldsPayload()) {
        memory.Close();
        return false;
    }
    // From here on every failure must give the memory back; the catch below and Finish both do.
    holdsMemory = true;
    try {
        auto made = marlccd::CreateParameters(settings);
        camera = std::move(made.camera);
        parameters = std::move(made.parameters);
        // The parameters ask for a stack of frames of frameExposure each, read out asynchronously,
        // with an empty alignment filter name.
        dm::Call<CM_SetDoAcquireStack>(parameters.get(), true);
        dm::Call<CM_SetFrameExposure>(parameters.get(), static_cast<double>(settings.frameExposure));
        dm::Call<CM_SetDoAsyncReadout>(parameters.get(), 1);
        dm::Call<CM_SetAlignmentFilter>(parameters.get(), "");
        acquisition = dm::Call<CM_AcquireImageStack>(camera.get(), parameters.get());
        const std::int32_t frames = dm::Call<CM_GetNumFrames>(acquisition.get());
        // A negative frame count from the host is taken as zero frames.
        frameCount = frames > 0 ? static_cast<std::uint32_t>(frames) : 0;
        delivered = 0;
        // A stack of no frames ends at once, and Start then returns false.
        done = frameCount == 0;
        if (done) Finish();
        return !done;
    } catch (const dm::HostError& e) {
        memory.Close();
        holdsMemory = false;
        marlccd::ShowErrorMessage(e);
        return false;
    }
}

// The memory is closed and the stack marked done before the camera is restored, so a failing
// restore still leaves the stack ended.
void CAcquisitionStack::Finish() {
    auto& memory = K2SharedMemory::Instance();
    memory.Close();
    holdsMemory = false;
    done = true;
    try {
        marlccd::RestoreCamera();
    } catch (const dm::HostError&) {
        // The stack is over either way; the next acquisition sets the camera again.
    }
}

void CAcquisitionStack::NextFrame(LONG* IsExposureDone, FLOAT* ElapsedSecond) {
    // A stack that ended or never began leaves both outputs untouched.
    if (done) return;
    auto& memory = K2SharedMemory::Instance();
    try {
        bool exposureDone = false;
        // A null frame is handled below like a frame of the wrong shape.
        const dm::Object frame = dm::Call<CM_GetNextFrame>(acquisition.get(), &exposureDone);
        double elapsed = 0.0;
        dm::Call<CM_GetElapsedExposureTime>(acquisition.get(), &elapsed);
        *IsExposureDone = exposureDone ? 1 : 0;
        *ElapsedSecond = static_cast<FLOAT>(elapsed);
        bool written = false;
        if (frame) {
            const dm::LockedImage locked(frame);
            const DmImageData& data = locked.data();
            const std::int32_t type = bytesPerPixel == 1 ? kDmUInt8 : kDmFloat32;
            // Only a frame of exactly the type and size fixed in Start is copied, so the byte
            // count written equals the size the memory was opened with; the header words are set
            // before the data.
            if (data.type == type && data.width == width && data.height == height) {
                memory.SetValid(true);
                memory.SetExposureDone(exposureDone);
                memory.SetElapsed(elapsed);
                memory.WriteData(data.data, static_cast<std::uint64_t>(pixelCount) * bytesPerPixel);
                written = true;
            }
        }
        // The client is still woken, with the valid word false, before the stack ends.
        if (!written) {
            memory.SetValid(false);
            memory.SignalDataReady();
            Finish();
            return;
        }
        memory.SignalDataReady();
        // delivered counts signalled frames; with 10 frames the tenth successful NextFrame calls
        // Finish.
        if (++delivered == frameCount) Finish();
    } catch (const dm::HostError&) {
        // The frame is lost: the client is told by the valid word, and the stack ends.
        *IsExposureDone = 1;
        // IsExposureDone is forced to 1 above so the client sees the exposure as over.
        memory.SetValid(false);
        memory.SignalDataReady();
        Finish();
    }
}

bool CAcquisitionStack::GainReference(const K2Settings& settings) {
    auto& memory = K2SharedMemory::Instance();
    // Unlike Start, no frame exposure is needed, and the gain reference is fetched before the
    // memory is opened.
    if (!settings.Valid() || memory.IsOpen()) return false;
    try {
        auto made = marlccd::CreateParameters(settings);
        camera = std::move(made.camera);
        parameters = std::move(made.parameters);
        const dm::Object gain = dm::Call<CM_GetGainReference>(camera.get(), parameters.get());
        pixelCount = settings.PixelCount();
        bytesPerPixel = 4;
        // Always four-byte floats of the binned size: 2048 x 2048 pixels give 16,777,216 bytes.
        const std::uint64_t n = static_cast<std::uint64_t>(pixelCount) * 4;
        if (!memory.Open(n) || !memory.HoldsPayload()) {
            memory.Close();
            return false;
        }
        bool success = true;
        // A missing gain image is still signalled to the client, with the valid word false.
        if (!gain) {
            memory.SetValid(false);
        } else {
            const dm::LockedImage locked(gain);
            const DmImageData& data = locked.data();
            // Only a float image of the settings' binned width and height is copied.
            success =
                data.type == kDmFloat32 && data.width == settings.Width() && data.height == settings.Height();
            memory.SetValid(success);
            if (success) memory.WriteData(data.data, n);
        }
        memory.SignalDataReady();
        memory.Close();
        // done is set although no stack runs, so a NextFrame afterwards does nothing.
        done = true;
        return success;
    } catch (const dm::HostError& e) {
        // Closing here covers a host error raised after the memory was opened.
        memory.Close();
        marlccd::ShowErrorMessage(e);
        return false;
    }
}

LONG CAcquisitionStack::DefectLocations() {
    auto& memory = K2SharedMemory::Instance();
    if (memory.IsOpen()) return 0;
    // Each defect becomes two 32-bit words, the point's two coordinates in the order the tag gives
    // them.
    std::vector<std::int32_t> records;
    try {
        const dm::Object defectCamera = dm::Call<CM_GetCurrentCamera>();
        const dm::Object defects = dm::Call<CM_CCD_GetSystemDefectLocations>(defectCamera.get(), "");
        // A null tag group gives zero defects; a negative count reserves nothing and the loop does
        // not run.
        const std::int32_t count = defects ? dm::Call<TagGroupCountTags>(defects.get()) : 0;
        records.reserve(2 * static_cast<std::size_t>(std::max(count, 0)));
        for (std::int32_t i = 0; i < count; ++i) {
            std::int64_t a = 0, b = 0;
            dm::Call<TagGroupGetIndexedTagAsLongPoint>(defects.get(), i, &a, &b);
            // Each 64-bit coordinate is narrowed to 32 bits.
            records.push_back(static_cast<std::int32_t>(a));
            records.push_back(static_cast<std::int32_t>(b));
        }
    } catch (const dm::HostError& e) {
        marlccd::ShowErrorMessage(e);
        return 0;
    }
    const std::uint64_t n = records.size() * sizeof(std::int32_t);
    // When the memory cannot be opened, nothing is signalled and 0 is returned.
    if (!memory.Open(n)) return 0;
    if (!memory.HoldsPayload()) {
        // A list bigger than the client's memory is not cut short: none of it is delivered.
        memory.SetValid(false);
        memory.SignalDataReady();
        memory.Close();
        return 0;
    }
    memory.WriteData(records.data(), n);
    memory.SetValid(true);
    memory.SignalDataReady();
    memory.Close();
    // Half the word count: three points give six words, 24 bytes and a return of 3.
    return static_cast<LONG>(records.size() / 2);
}
