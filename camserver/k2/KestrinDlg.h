#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "camserver/common/ServerLog.h"
#include "camserver/k2/KestrinServer.h"
#include "camserver/k2/TvReferenceCamera.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/PopupMenu.h"
#include "platform/win/CriticalSection.h"
#include "platform/win/Thread.h"

// KestrinGatanK2's dialog "Kestrin - Gatan K2 Direct Detect": the server's settings in its controls, the log
// list, the TV references and the two listen threads. Its handlers run on the user-interface thread; the
// listen threads read it through KestrinValues, which never waits for that thread.
class CKestrinDlg : public KestrinValues {
public:
    static constexpr const char* kTitle = "Kestrin - Gatan K2 Direct Detect";
    // How long the close waits for a frame stack being written.
    static constexpr std::chrono::milliseconds kStackWriterLimit{60000};

    struct Options {
        std::filesystem::path folder;  // settings and references
        KestrinServerOptions server;
        TvReferenceCameraFactory referenceCamera;  // empty: references cannot be acquired
    };

    explicit CKestrinDlg(Options options);
    ~CKestrinDlg() override;

    ui::DialogControls Controls;
    ui::ComboBox Combo;  // 1019, the TV processing
    ServerLog Log;
    // The system menu's own item: "&About Kestrin..." (command 16), which shows the About box.
    ui::PopupMenu WindowMenu;

    // The close is done: the program may end.
    std::function<void()> Closed;

    void OnInitDialog();
    // Stops the listen threads, awaits a stack being written, saves the settings.
    void OnClose();
    void OnAcquireDark();
    void OnAcquireGain();
    void OnFilmSpin(int delta);

    // true: controls into fields, stopping at the first that fails its check (with its message box); false:
    // fields into controls.
    bool UpdateData(bool saveAndValidate);
    void LoadSettings();
    void SaveSettings();
    bool LoadGainReference();
    bool LoadDarkReference();
    void AddLog(const std::string& text) { Log.AddLog(text); }

    KestrinServer& Server() { return server_; }
    // Waits for a reference acquisition in progress to end.
    void WaitReferences() { referenceThread_.Join(); }

    // KestrinValues
    ServerSettingsRecord CurrentValues() override;
    int GetImagingMode() const override;
    int TvProcessing() const override { return tvProcessing_; }
    void SetFilmNumber(int32_t filmNumber) override;
    TvReferencePair References() const override;
    bool ReferenceBusy() const override { return referenceBusy_; }

private:
    // Reads the controls into values; the message of the first control that fails its check, or nothing.
    // Strict, the reading stops there; otherwise a failing control keeps its field and the reading goes on.
    std::optional<std::string> ReadControls(ServerSettingsRecord& values, bool strict) const;
    void ShowFields(const ServerSettingsRecord& values);
    std::filesystem::path DarkPath() const;
    std::filesystem::path GainPath() const;
    // The reference acquisitions, on the reference thread.
    void AcquireDarkReference(ServerSettingsRecord values);
    void AcquireGainReference(ServerSettingsRecord values);
    // The camera of a reference of `frames` frames; nothing (with a row) for settings that give no frames or
    // a camera that cannot be reached.
    std::unique_ptr<TvReferenceCamera> ReferenceCamera(const ServerSettingsRecord& values, int32_t frames);
    // The sum of n frames of the view of the prepared size, a row numbered by `numbering` before each;
    // nothing (with a row) when the view does not start or a frame does not come.
    std::optional<TvReference> SumFrames(TvReferenceCamera& camera, CameraImageSize size, int32_t n,
                                         const char* numbering);
    // Loads a reference file into slot, with the row failed or loaded (formatted with the path).
    bool LoadReference(std::shared_ptr<const TvReference> TvReferencePair::*slot,
                       const std::filesystem::path& path, const char* failed, const char* loaded);
    void PutReference(std::shared_ptr<const TvReference> TvReferencePair::*slot,
                      std::optional<TvReference> reference);
    void StartReferenceAcquisition(const char* prompt, void (CKestrinDlg::*acquire)(ServerSettingsRecord));

    Options options_;
    mutable std::mutex valuesMutex_;
    ServerSettingsRecord values_;  // guarded by valuesMutex_
    std::atomic<int> tvProcessing_{2};
    mutable std::mutex referencesMutex_;
    TvReferencePair references_;  // guarded by referencesMutex_
    std::atomic<bool> referenceBusy_{false};
    win::Thread referenceThread_;
    win::CriticalSection startupLock_;
    KestrinServer server_;
};
