#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/Event.h"
#include "platform/win/Thread.h"
#include "talmera4/core/FftwDoublePlan.h"
#include "talmera4/core/Function.h"
#include "talmera4/core/InstrumentReply.h"

// The TV live view: 512 x 512 frames from the camera server's TV channel, one after another, shown in the
// image window with their power spectrum in the spectrum window; dose saving by pauses in the microscope's
// low-dose Search and Focus modes; single frames and spectra for other modules on request.
class CFTVCam final : public CFunction {
public:
    static constexpr int32_t kSide = 512;
    static constexpr size_t kFrameBytes = static_cast<size_t>(kSide) * kSide;
    static constexpr size_t kSpectrumDoubles = static_cast<size_t>(kSide) * (kSide + 2);
    // A grab waits for at most this many frames' reply limits (and their dose-saving pauses).
    static constexpr int kGrabFrames = 3;

    explicit CFTVCam(ModuleContext& context);
    // Stops a live view still running and waits for its threads.
    ~CFTVCam() override;

    // Refused while the view or the EM camera runs, or when the region and binning give no image.
    bool Start() override;
    void Init() override;
    // The settings record, 62 bytes.
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // True when no live-view thread is left: every run stopped has ended.
    bool LiveViewEnded();
    bool Ended() override;

    // Copies into frame (kFrameBytes) a frame of this live run whose camera request was sent after this
    // call, so that a module measuring after it moved the stage or changed the microscope sees the change.
    // False at once when the view is off, and when it stops or GrabDeadline() passes before such a frame.
    bool GrabTVFrame(uint8_t* frame);
    // The forward transform of such a frame, unnormalised, in the padded layout (kSpectrumDoubles); false
    // when GrabTVFrame gives no frame.
    bool GrabTVSpectrum(double* spectrum);

    int32_t ExposureMs = 50;
    int32_t HardwareWidth = 1024;
    int32_t HardwareHeight = 1024;
    int32_t RegionLeft = 0, RegionTop = 0, RegionRight = 1023, RegionBottom = 1023;
    int32_t BinX = 2, BinY = 2;
    int32_t SaveDoseInSearch = 0;  // ms paused after each frame in Search mode
    int32_t SaveDoseInFocus = 0;   // ms paused after each frame in Focus mode
    uint8_t FFTSearch = 0;
    double FFTBackground = 0.0;
    double FFTScaling = 0.0001;
    uint8_t FlipImage = 0;
    std::atomic<uint8_t> SearchMode{0};  // the last low-dose-mode reply was Search

private:
    struct LiveSettings;
    struct LiveRun;

    LiveSettings ReadSettings();
    bool RegionGivesImage();
    bool IsCurrent(const LiveRun& run) const;
    void TVMasterThread(const std::shared_ptr<LiveRun>& run);
    void TVAcquireThread(LiveRun& run);
    void TVDisplayThread(LiveRun& run);
    void TVSpectrumThread(LiveRun& run);
    // Stops this run after a failed frame request, unless a newer run has begun: a stall and a lost
    // connection each with their line and the procedure stopped, a cut by the close quietly.
    void StopAfterFailure(const LiveRun& run, InstrumentReply reply);
    void OnStopRequested() override;
    // How long a grab may wait: kGrabFrames times the camera's limit for one frame and the pauses after it.
    std::chrono::milliseconds GrabDeadline();
    // The low-dose mode from the query port into mode (untouched unless Answered).
    InstrumentReply QueryLowDoseMode(int32_t& mode);
    // The steps of the acquisition thread: the region of this live run, the first mode query, one frame into
    // FrameBuffers[WriteIndex] (a failed request stops the run), the dose-saving pauses after it, and the
    // request that ends the server's live view.
    struct DoseSaving;
    bool SetLiveRegion();
    DoseSaving StartDoseSaving();
    void AcquireFrame(const LiveRun& run, bool regionSet, bool flip);
    void SaveDose(LiveRun& run, DoseSaving& dose, const LiveSettings& s);
    void SendStopRequest();

    std::vector<uint8_t> FrameBuffers[2];
    std::vector<uint8_t> SpectrumImage;
    std::vector<double> LiveSpectrum;
    std::unique_ptr<FftwDoublePlan> LivePlan;
    std::atomic<uint8_t> WriteIndex{0};

    std::atomic<uint64_t> framesRequested_{0};
    std::atomic<uint64_t> FrameNumbers[2]{};  // the request number of the frame in each of FrameBuffers

    std::vector<uint8_t> GrabBuffer;
    std::mutex grabBufferLock_;  // the display thread's copy against the caller's
    std::atomic<uint8_t> GrabRequest{0};
    std::atomic<uint64_t> GrabAfter{0};  // the request wants a frame numbered above this
    win::Event GrabDoneEvent{win::EventReset::Auto};
    std::mutex GrabLock;  // one request at a time

    std::mutex LiveRunLock;  // held by a run's acquisition thread until it has sent its stop request
    std::mutex runLock_;     // Start and the end of a run
    std::atomic<uint32_t> generation_{0};  // of the current run; changed under runLock_
    // The run that a stop request ends: its pauses wait on its own stop event, which no later Start clears.
    std::mutex stoppableLock_;
    std::shared_ptr<LiveRun> stoppable_;
    std::list<win::Thread> masters_;
};
