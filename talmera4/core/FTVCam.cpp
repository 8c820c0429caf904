#include "talmera4/core/FTVCam.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "talmera4/core/CameraClient.h"
#include "talmera4/core/CameraSettings.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/TemClient.h"

struct CFTVCam::LiveSettings {
    int32_t exposureMs, left, top, right, bottom, binX, binY;
    int32_t saveDoseInSearch, saveDoseInFocus;
    bool fftSearch, flipImage;
    double fftBackground, fftScaling;
};

// One live run: its generation and the cycle hand-over between its threads.
struct CFTVCam::LiveRun {
    uint32_t generation = 0;
    win::Event DisplayGoEvent{win::EventReset::Auto}, SpectrumGoEvent{win::EventReset::Auto};
    win::Event DisplayDoneEvent{win::EventReset::Auto}, SpectrumDoneEvent{win::EventReset::Auto};
    std::atomic<bool> finished{false};  // set before the last go signals: the readers end
    // Set by the stop request that ends this run and never cleared: a Start right after the stop cannot
    // make this run's dose-saving pause go on (and hold the next run back behind LiveRunLock).
    win::Event StopEvent{win::EventReset::Manual};
};

CFTVCam::CFTVCam(ModuleContext& context) : CFunction(context, ModuleTVCam) {}

CFTVCam::~CFTVCam() {
    RequestStop();
    for (win::Thread& master : masters_) master.Join();
}

SettingsTable CFTVCam::Settings() {
    SettingsTable table;
    AddCameraFields(table, *this, 50, 2);
    table.Field("SaveDoseInSearch", 36, SaveDoseInSearch, 0)
        .Field("SaveDoseInFocus", 40, SaveDoseInFocus, 0)
        .Field("FFTSearch", 44, FFTSearch, 0)
        .Field("FlipImage", 45, FlipImage, 0)
        .Field("FFTBackground", 46, FFTBackground, 0.0)
        .Field("FFTScaling", 54, FFTScaling, 0.0001);
    return table;
}

PropertyTable CFTVCam::Properties() {
    PropertyTable table;
    AddHardwareGroup(table, *this, "TV Camera");
    table.Group("Acquisition")
        .Int("Exp(ms)", ExposureMs, "Exposure time of each frame")
        .Int("SaveDoseInSearch(ms)", SaveDoseInSearch, "Save Dose")
        .Int("SaveDoseInFocus(ms)", SaveDoseInFocus, "Save Dose")
        .Bool("FFTSearch", FFTSearch, "Display FFT in Search Mode")
        .Double("FFTBackground", FFTBackground,
                "Percentage of the maximum FFT image value, will be treated as background and removed from "
                "display")
        .Double("FFTScaling", FFTScaling, "Scaling factor of the FFT image");
    AddReadAreaGroups(table, *this);
    return table;
}

void CFTVCam::Init() {
    Register();
    if (LivePlan) return;  // buffers and plan are made once
    for (auto& buffer : FrameBuffers) buffer.assign(kFrameBytes, 0);
    SpectrumImage.assign(kFrameBytes, 0);
    GrabBuffer.assign(kFrameBytes, 0);
    LiveSpectrum.assign(kSpectrumDoubles, 0.0);
    double* data = LiveSpectrum.data();
    LivePlan = std::make_unique<FftwDoublePlan>([data] {
        return fftw_plan_dft_r2c_2d(kSide, kSide, data, reinterpret_cast<fftw_complex*>(data), FFTW_ESTIMATE);
    });
}

CFTVCam::LiveSettings CFTVCam::ReadSettings() {
    std::lock_guard lock(SettingsLock);
    return {ExposureMs,       RegionLeft,      RegionTop,      RegionRight,    RegionBottom,  BinX,      BinY,
            SaveDoseInSearch, SaveDoseInFocus, FFTSearch != 0, FlipImage != 0, FFTBackground, FFTScaling};
}

bool CFTVCam::RegionGivesImage() {
    const LiveSettings s = ReadSettings();
    CameraCommand command;
    command.left = s.left;
    command.top = s.top;
    command.right = s.right;
    command.bottom = s.bottom;
    command.binX = s.binX;
    command.binY = s.binY;
    return ImageSizeOf(command).width > 0;
}

bool CFTVCam::Start() {
    std::lock_guard cameraLock(Context.CameraStartLock);
    std::lock_guard lock(runLock_);
    if (IsRunning || !LivePlan || Context.Camera == nullptr || Context.Tem == nullptr) return false;
    const CFunction* em = Context.Modules[ModuleEMCam];
    if (em != nullptr && em->IsRunning) return false;
    if (!RegionGivesImage()) {
        Context.Log->LogError("TV Camera: the acquisition region and binning give no image.");
        return false;
    }
    masters_.remove_if([](win::Thread& master) { return master.Wait(0); });
    auto run = std::make_shared<LiveRun>();
    run->generation = generation_ + 1;
    generation_ = run->generation;
    DoneEvent.Reset();
    StopProcedure = 0;
    TakeStopFailure();
    ArmStop();
    {
        std::lock_guard stoppable(stoppableLock_);
        stoppable_ = run;
    }
    IsRunning = 1;
    if (!masters_.emplace_back().Start([this, run] { TVMasterThread(run); })) {
        masters_.pop_back();
        IsRunning = 0;
        return false;
    }
    return true;
}

bool CFTVCam::LiveViewEnded() {
    std::lock_guard lock(runLock_);
    return std::all_of(masters_.begin(), masters_.end(), [](win::Thread& master) { return master.Wait(0); });
}

bool CFTVCam::Ended() {
    return LiveViewEnded();
}

void CFTVCam::OnStopRequested() {
    IsRunning = 0;        // the view counts as off at once; its threads end after the cycle in progress
    GrabDoneEvent.Set();  // a grab waiting for a frame gives up at once
    std::lock_guard stoppable(stoppableLock_);
    if (stoppable_) stoppable_->StopEvent.Set();  // and so does a dose-saving pause
}

bool CFTVCam::IsCurrent(const LiveRun& run) const {
    return IsRunning && !StopRequested() && generation_ == run.generation;
}

void CFTVCam::TVMasterThread(const std::shared_ptr<LiveRun>& run) {
    std::thread acquire([this, run] { TVAcquireThread(*run); });
    std::thread display([this, run] { TVDisplayThread(*run); });
    std::thread spectrum([this, run] { TVSpectrumThread(*run); });
    acquire.join();
    display.join();
    spectrum.join();
    // An older run's end leaves a newer run's flag and done-event alone.
    std::lock_guard lock(runLock_);
    if (generation_ == run->generation) {
        IsRunning = 0;
        DoneEvent.Set();
    }
}

void CFTVCam::StopAfterFailure(const LiveRun& run, InstrumentReply reply) {
    std::string line;
    if (reply == InstrumentReply::Stalled) {
        line = "TV Camera: the camera server holds the connection but sent no frame within " +
               std::to_string(Context.Camera->TvReceiveTimeout.count()) + " ms. The live view is stopped.";
    } else if (reply != InstrumentReply::Cut) {
        line = "TV Camera returns an SOCKET error and is stopped.";
    }
    {
        std::lock_guard lock(runLock_);
        if (generation_ != run.generation) return;
        // The program's close cuts the request in flight: that is no failure of the camera.
        if (!line.empty()) StopProcedureForFailure(line);
        RequestStop();
    }
    // Outside the lock: the user-interface thread that appends the line may be waiting for it in Start.
    if (!line.empty()) Context.Log->LogError(line.c_str());
}

InstrumentReply CFTVCam::QueryLowDoseMode(int32_t& mode) {
    TemMessage query;
    query.command = TEM_GET_LOW_DOSE_MODE;
    const InstrumentReply reply = Context.Tem->Query(query);
    if (reply == InstrumentReply::Answered) mode = query.mode;
    return reply;
}

// The dose saving of one live run: off when the first low-dose-mode query failed; the mode read after every
// tenth frame, and after every frame for the Focus pause.
struct CFTVCam::DoseSaving {
    bool on = false;
    int32_t frameCounter = 0;
    int32_t mode = 0;
    int32_t focusMode = 0;
};

void CFTVCam::TVAcquireThread(LiveRun& run) {
    std::lock_guard liveRun(LiveRunLock);
    const bool regionSet = SetLiveRegion();
    DoseSaving dose = StartDoseSaving();
    while (IsCurrent(run)) {
        run.DisplayGoEvent.Set();
        run.SpectrumGoEvent.Set();
        const LiveSettings s = ReadSettings();
        AcquireFrame(run, regionSet, s.flipImage);
        SaveDose(run, dose, s);
        run.DisplayDoneEvent.Wait();
        run.SpectrumDoneEvent.Wait();
        WriteIndex = 1 - WriteIndex;
    }
    run.finished = true;
    run.DisplayGoEvent.Set();
    run.SpectrumGoEvent.Set();
    GrabDoneEvent.Set();  // a grab waiting on this run gives up
    SendStopRequest();
}

bool CFTVCam::SetLiveRegion() {
    const LiveSettings s = ReadSettings();
    return Context.Camera->SetTVRegion(s.exposureMs, s.left, s.top, s.right, s.bottom, s.binX, s.binY).first >
           0;
}

CFTVCam::DoseSaving CFTVCam::StartDoseSaving() {
    // A failed query keeps the mode known before it: a reply that never came says nothing of Search mode.
    DoseSaving dose;
    const InstrumentReply reply = QueryLowDoseMode(dose.mode);
    dose.on = reply == InstrumentReply::Answered;
    if (dose.on) {
        SearchMode = dose.mode == 0 ? 1 : 0;
    } else if (reply != InstrumentReply::Cut) {
        // A run that starts while the program closes has its query cut: that is no failure of the TEM.
        Context.Log->LogError("TEM returns an SOCKET error. DoseSaving and FFTinSearch may not work.");
    }
    dose.focusMode = dose.mode;
    return dose;
}

void CFTVCam::AcquireFrame(const LiveRun& run, bool regionSet, bool flip) {
    CCameraClient& camera = *Context.Camera;
    const uint64_t number = ++framesRequested_;
    const InstrumentReply reply = regionSet ? camera.RequestTV() : InstrumentReply::Failed;
    camera.RequestFailed = reply == InstrumentReply::Answered ? 0 : 1;
    if (reply != InstrumentReply::Answered) StopAfterFailure(run, reply);
    if (camera.TvFrame == nullptr) return;
    uint8_t* target = FrameBuffers[WriteIndex].data();
    if (flip) {
        FlipRows(target, camera.TvFrame, kSide, kSide);
    } else {
        std::memcpy(target, camera.TvFrame, kFrameBytes);
    }
    FrameNumbers[WriteIndex] = number;
}

void CFTVCam::SaveDose(LiveRun& run, DoseSaving& dose, const LiveSettings& s) {
    if (!dose.on) return;
    if (dose.frameCounter % 10 == 0) {
        dose.frameCounter = 0;
        if (QueryLowDoseMode(dose.mode) == InstrumentReply::Answered) SearchMode = dose.mode == 0 ? 1 : 0;
    }
    ++dose.frameCounter;
    // A pause ends with the run's stop, and a stopped run pauses no more.
    const auto pause = [&run](int32_t ms) { run.StopEvent.Wait(static_cast<uint32_t>(ms)); };
    if (s.saveDoseInSearch > 0 && SearchMode) pause(s.saveDoseInSearch);
    if (s.saveDoseInFocus > 0) {
        QueryLowDoseMode(dose.focusMode);
        if (dose.focusMode == 1 || dose.focusMode == 2) pause(s.saveDoseInFocus);
    }
}

void CFTVCam::SendStopRequest() {
    CCameraClient& camera = *Context.Camera;
    camera.TvCommand.stop = 1;
    camera.RequestFailed = camera.AcquireTV() ? 0 : 1;
    camera.TvCommand.stop = 0;
}

void CFTVCam::TVDisplayThread(LiveRun& run) {
    for (;;) {
        run.DisplayGoEvent.Wait();
        if (run.finished) return;
        const uint8_t shownIndex = 1 - WriteIndex;
        const uint8_t* frame = FrameBuffers[shownIndex].data();
        // A grab takes only a frame requested after it began; the first cycle's buffer, from an earlier run
        // or none, never is.
        if (GrabRequest && FrameNumbers[shownIndex] > GrabAfter) {
            {
                std::lock_guard lock(grabBufferLock_);
                std::memcpy(GrabBuffer.data(), frame, kFrameBytes);
            }
            GrabRequest = 0;
            GrabDoneEvent.Set();
        }
        Context.ImageWindow.SetImage(frame);
        run.DisplayDoneEvent.Set();
    }
}

void CFTVCam::TVSpectrumThread(LiveRun& run) {
    for (;;) {
        run.SpectrumGoEvent.Wait();
        if (run.finished) return;
        const LiveSettings s = ReadSettings();
        if (!SearchMode || s.fftSearch) {
            const uint8_t* frame = FrameBuffers[1 - WriteIndex].data();
            double* data = LiveSpectrum.data();
            for (int32_t r = 0; r < kSide; ++r) {
                std::copy(frame + r * kSide, frame + (r + 1) * kSide, data + r * PaddedStride(kSide));
            }
            LivePlan->Execute();
            SpectrumToDisplay(data, SpectrumImage.data(), s.fftBackground, s.fftScaling);
            Context.SpectrumWindow.SetImage(SpectrumImage.data());
        }
        run.SpectrumDoneEvent.Set();
    }
}

std::chrono::milliseconds CFTVCam::GrabDeadline() {
    const LiveSettings s = ReadSettings();
    const std::chrono::milliseconds pauses(std::max(s.saveDoseInSearch, 0) + std::max(s.saveDoseInFocus, 0));
    const std::chrono::milliseconds frameLimit =
        Context.Camera != nullptr ? Context.Camera->TvReceiveTimeout : std::chrono::milliseconds(0);
    return kGrabFrames * (frameLimit + pauses);
}

bool CFTVCam::GrabTVFrame(uint8_t* frame) {
    if (!IsRunning || frame == nullptr) return false;
    // The frame being acquired now may have been requested before the caller's change: only a later one.
    const uint64_t after = framesRequested_;
    const auto deadline = std::chrono::steady_clock::now() + GrabDeadline();
    std::lock_guard lock(GrabLock);
    GrabDoneEvent.Reset();  // a signal left over from a request given up
    GrabAfter = after;
    GrabRequest = 1;
    // The display thread's copy, a stop and the end of the run each set the event.
    while (GrabRequest) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!IsRunning || StopRequested() || left.count() <= 0) {
            GrabRequest = 0;
            return false;
        }
        GrabDoneEvent.Wait(static_cast<uint32_t>(std::min<int64_t>(left.count(), win::kInfinite - 1)));
    }
    std::lock_guard copy(grabBufferLock_);
    std::memcpy(frame, GrabBuffer.data(), kFrameBytes);
    return true;
}

bool CFTVCam::GrabTVSpectrum(double* spectrum) {
    if (spectrum == nullptr) return false;
    std::vector<uint8_t> frame(kFrameBytes);
    if (!GrabTVFrame(frame.data())) return false;
    for (int32_t r = 0; r < kSide; ++r) {
        std::copy(frame.data() + r * kSide, frame.data() + (r + 1) * kSide,
                  spectrum + r * PaddedStride(kSide));
    }
    FftwDoublePlan plan([spectrum] {
        return fftw_plan_dft_r2c_2d(kSide, kSide, spectrum, reinterpret_cast<fftw_complex*>(spectrum),
                                    FFTW_ESTIMATE);
    });
    if (!plan.Valid()) return false;
    plan.Execute();
    return true;
}
