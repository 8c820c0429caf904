#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/Variant.h"
#include "platform/dm/Host.h"
#include "plugin/movie/MrcStackWriter.h"
#include "plugin/movie/UtilThread.h"

// A dose-fractionated exposure: the host's dose-fractionation object acquires the frames and their sum,
// the sum lands in the caller's array and the frames in a movie file, written before Acquire returns or,
// after StartAsync, by a writer thread. Made with std::make_shared: the writer thread shares it.
class CDoseFractUtil final : public Util_Thread {
public:
    // Raises dm::HostError "Failed to create K2_DoseFracAcquisition script object!" when the host
    // gives no dose-fractionation object.
    CDoseFractUtil();

    void SetExposures(float exposure, float frameExposure);
    // Counting (read mode 2) or centroid (3) over the unbinned area top, left, bottom, right.
    void SetCounting(const std::array<std::int32_t, 4>& area);
    void SetCentroid(const std::array<std::int32_t, 4>& area);

    // The sum in pSumImage (a VT_R4 array of the area) and every frame in stackFile before returning.
    // E_FAIL when frames were lost (the file could not be made or written); the sum is given all the same.
    HRESULT Acquire(VARIANT* pSumImage, const std::u16string& stackFile);
    // The sum in pSumImage; the frames are written by the thread as the host processes them. Waits for the
    // writer of an earlier call first (60 s, then an abort and 10 s more; E_FAIL when it still runs).
    HRESULT StartAsync(VARIANT* pSumImage, const std::u16string& stackFile);
    // The writer thread: 0 when every frame was written, 1 otherwise.
    int Run() override;

private:
    struct Acquired {
        dm::Object sum;
        dm::Object stack;
    };
    Acquired Prepare(bool async);
    // Opens the movie file of the area's size; false after reporting why not.
    bool OpenMovie(MrcStackWriter& movie, const std::u16string& name) const;
    // Writes the pixels of `image` (float, width x height) as frame i; false after reporting why not.
    static bool WriteImage(MrcStackWriter& movie, const dm::Object& image, std::int32_t width,
                           std::int32_t height, std::int32_t i);
    // The plane of frame i of a stack, as a 2-D image.
    static dm::Object Plane(const dm::Object& stack, std::int32_t width, std::int32_t height, std::int32_t i);

    dm::Object doseFract;
    std::int32_t readMode = 2;
    float exposure = 0.0f, frameExposure = 0.0f;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;

    // The writer thread's work: set before it starts, untouched by anybody else until it ended.
    struct Job {
        std::unique_ptr<MrcStackWriter> movie;
        dm::Object stackImage;
        std::int32_t width = 0, height = 0;
        std::string path;
    };
    Job job;
    // The last writer's movie and the frames it wrote, for the report of a movie that was aborted.
    std::string lastPath;
    std::int32_t lastFrames = 0;
};
