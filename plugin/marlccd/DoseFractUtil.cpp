/*
 * Runs a dose-fractionation acquisition through a host script object and writes its frames as an
 * MRC movie. The constructor creates the script object or throws; SetExposures and SetCounting or
 * SetCentroid store exposures, read mode and area, which Prepare hands to that object before it
 * acquires a sum image and a frame stack. Acquire writes every processed frame before it returns.
 * StartAsync copies the sum at once and leaves the frames to Run, a thread body that polls the
 * script object and writes frames as they are processed. Run then records the movie's path and
 * frame count for the next StartAsync.
 */
#include "plugin/marlccd/DoseFractUtil.h"

#include <chrono>
#include <thread>

#include "platform/com/Bstr.h"
#include "plugin/marlccd/CameraCalls.h"

using namespace dm::fn;

CDoseFractUtil::CDoseFractUtil() {
    // A missing class and a failed new object both end in the throw, so a constructed object
    // always holds doseFract.
    const dm::Object doseClass = dm::Call<FindScriptClassByName>("k2_dosefracacquisition");
    if (doseClass) doseFract = dm::Call<ScriptClassNewObject>(doseClass.get());
    if (!doseFract) throw dm::HostError("Failed to create K2_DoseFracAcquisition script object!");
}

void CDoseFractUtil::SetExposures(float total, float frame) {
    exposure = total;
    frameExposure = frame;
}

void CDoseFractUtil::SetCounting(const std::array<std::int32_t, 4>& area) {
    readMode = 2;
    // The area array is ordered top, left, bottom, right.
    top = area[0];
    left = area[1];
    bottom = area[2];
    right = area[3];
}

void CDoseFractUtil::SetCentroid(const std::array<std::int32_t, 4>& area) {
    SetCounting(area);
    // The same area as counting, with read mode 3 over the 2 that SetCounting set.
    readMode = 3;
}

CDoseFractUtil::Acquired CDoseFractUtil::Prepare(bool async) {
    const DmObject d = doseFract.get();
    dm::Call<DoseFrac_SetFrameExposure>(d, static_cast<double>(frameExposure));
    dm::Call<DoseFrac_SetAlignOption>(d, 0);
    dm::Call<DoseFrac_SetHardwareProcessing>(d, 6);
    dm::Call<DoseFrac_SetFilter>(d, "None");
    dm::Call<DoseFrac_SetAsyncOption>(d, async);
    // The camera parameters take processing 3, the total exposure and the stored area at binning
    // 1; the read mode follows.
    const auto made = marlccd::NewParameters(3, exposure, {top, left, bottom, right, 1, 1});
    dm::Call<CM_SetReadMode>(made.parameters.get(), readMode);
    DmObject stack = nullptr;
    Acquired acquired;
    acquired.sum = dm::Call<DoseFrac_AcquireImage>(d, made.camera.get(), made.parameters.get(), &stack);
    // The stack comes back through an out-parameter and is wrapped only after the call; either
    // image missing throws.
    acquired.stack = dm::Object(stack);
    if (!acquired.sum || !acquired.stack)
        throw dm::HostError("The dose-fractionation object gave no images.");
    return acquired;
}

bool CDoseFractUtil::OpenMovie(MrcStackWriter& movie, const std::u16string& name) const {
    const std::string path = com::toUtf8(name);
    // On failure the writer's error, reason and path are reported and no movie settings are made.
    if (!movie.Open(path)) {
        dm::ReportError(movie.Error() + movie.Reason() + " (" + path + ")");
        return false;
    }
    // MRC mode 2 is 32-bit real, matching the float frames WriteImage accepts; the size is the
    // area's width by height, so area 0, 0, 4096, 4096 gives 4096 x 4096.
    movie.SetMode(2);
    movie.SetSize(right - left, bottom - top);
    movie.SetExposure(frameExposure);
    return true;
}

bool CDoseFractUtil::WriteImage(MrcStackWriter& movie, const dm::Object& image, std::int32_t width,
                                std::int32_t height, std::int32_t i) {
    const dm::LockedImage locked(image);
    const DmImageData& data = locked.data();
    // A frame of another type or size, or one without pixels, is refused before SetData, so the
    // writer never reads a buffer of the wrong length.
    if (data.type != kDmFloat32 || data.width != width || data.height != height || !data.data) {
        dm::ReportError("Frame " + std::to_string(i) + " is not a float image of the movie's size.");
        return false;
    }
    movie.SetData(data.data);
    if (movie.WriteFrame(i)) return true;
    dm::ReportError(movie.Error() + movie.Reason());
    return false;
}

dm::Object CDoseFractUtil::Plane(const dm::Object& stack, std::int32_t width, std::int32_t height,
                                 std::int32_t i) {
    // The plane at index i of the stack, width by height.
    return dm::Call<Slice2>(stack.get(), 0, 0, i, 0, width, 1, 1, height, 1);
}

HRESULT CDoseFractUtil::Acquire(VARIANT* pSumImage, const std::u16string& stackFile) {
    const Acquired acquired = Prepare(false);
    // frameImage lies over the client's array: each frame is copied into it and written from
    // there, so the array must already be a float array of the area's size.
    const dm::Object frameImage = marlccd::ImageOverArray("Frame", *pSumImage);
    const std::int32_t width = right - left, height = bottom - top;
    MrcStackWriter movie;
    bool complete = OpenMovie(movie, stackFile);
    if (complete) {
        // The processed count is read once, after the acquisition.
        const std::int32_t n = dm::Call<DoseFrac_GetNumFramesProcessed>(doseFract.get());
        for (std::int32_t i = 0; i < n && complete; ++i) {
            try {
                const dm::Object clone = dm::Call<ImageClone>(Plane(acquired.stack, width, height, i).get());
                dm::Call<RawCopyImage>(clone.get(), frameImage.get());
            } catch (const dm::HostError& e) {
                // A frame that cannot be copied would be written stale: the movie ends here.
                marlccd::ShowErrorMessage(e);
                complete = false;
                break;
            }
            // A failed write also ends the loop through `complete`.
            complete = WriteImage(movie, frameImage, width, height, i);
        }
    }
    // The sum is copied into the client's array whether or not the movie is complete; the result
    // reports the movie alone.
    dm::Call<RawCopyImage>(acquired.sum.get(), frameImage.get());
    return complete ? S_OK : E_FAIL;
}

HRESULT CDoseFractUtil::StartAsync(VARIANT* pSumImage, const std::u16string& stackFile) {
    // When the previous movie's writer does not finish within Wait(60.0), the running acquisition
    // is aborted and Wait(10.0) is tried before refusing.
    if (!Wait(60.0)) {
        dm::Call<DoseFrac_Abort>(doseFract.get());
        if (!Wait(10.0)) {
            dm::ReportError("The movie before is still being written; no new one is taken.");
            return E_FAIL;
        }
        // Its header counts only the frames written.
        dm::ReportError("The movie " + lastPath + " was aborted by the next acquisition; it holds " +
                        std::to_string(lastFrames) + " frames.");
    }
    // The job is cleared before the new acquisition, as Run also does when it ends.
    job = Job{};
    Acquired acquired = Prepare(true);
    const dm::Object frameImage = marlccd::ImageOverArray("Frame", *pSumImage);
    // The sum reaches the client's array before any frame is written.
    dm::Call<RawCopyImage>(acquired.sum.get(), frameImage.get());
    auto movie = std::make_unique<MrcStackWriter>();
    // A movie that cannot be opened returns E_FAIL after the acquisition has run, and no writing
    // starts.
    if (!OpenMovie(*movie, stackFile)) return E_FAIL;
    job.movie = std::move(movie);
    job.stackImage = std::move(acquired.stack);
    job.width = right - left;
    job.height = bottom - top;
    job.path = com::toUtf8(stackFile);
    // Start comes only once the job holds the writer, stack, size and path that Run reads.
    Start();
    return S_OK;
}

int CDoseFractUtil::Run() {
    bool complete = true;
    std::int32_t written = 0;
    try {
        for (;;) {
            // done is read before the processed count, so every frame processed before done is
            // counted in n and written in the last pass.
            const bool done = dm::Call<DoseFrac_IsDone>(doseFract.get());
            const std::int32_t n = dm::Call<DoseFrac_GetNumFramesProcessed>(doseFract.get());
            for (; written < n; ++written) {
                if (!WriteImage(*job.movie, Plane(job.stackImage, job.width, job.height, written), job.width,
                                job.height, written)) {
                    complete = false;
                    break;
                }
            }
            if (done || !complete) break;
            // Sleeps 2 ms between polls when no new frame is waiting.
            if (written == n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (const std::exception& e) {
        // Nothing may leave the thread: the host would end.
        dm::ReportError(std::string("Movie writer: ") + e.what());
        complete = false;
    }
    // lastPath and lastFrames keep the ended movie's name and count for StartAsync's abort
    // message; clearing the job releases the writer and the stack.
    lastPath = job.path;
    lastFrames = written;
    job = Job{};
    // 0 when every frame was written, 1 after a failed write or an exception.
    return complete ? 0 : 1;
}
