#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "camserver/common/ServerLog.h"
#include "camserver/de20/CameraTasks.h"
#include "camserver/de20/DE20Camera.h"
#include "camserver/de20/DE20Settings.h"
#include "camserver/de20/KestrinDE20Server.h"
#include "camserver/de20/RefImage.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/PopupMenu.h"
#include "platform/win/CriticalSection.h"

// KestrinDE20's fixed-size dialog "KestrinDE20": the imaging and live-view settings in its controls, the
// camera's status, the four reference buttons, the log list and the two listen threads. Its handlers run on
// the user-interface thread and hand every camera transaction to the camera tasks' thread; the listen
// threads read the fields through CurrentValues, which never waits for either.
class CKestrinDE20Dlg {
public:
    static constexpr const char* kTitle = "KestrinDE20";

    struct Options {
        std::filesystem::path folder;  // the settings file
        KestrinDE20ServerOptions server;
        DeServerEndpoint endpoint;
    };

    explicit CKestrinDE20Dlg(Options options);
    ~CKestrinDE20Dlg();
    CKestrinDE20Dlg(const CKestrinDE20Dlg&) = delete;
    CKestrinDE20Dlg& operator=(const CKestrinDE20Dlg&) = delete;

    ui::DialogControls Controls;
    ui::ComboBox EmCamera;      // 1001
    ui::ComboBox TvCamera;      // 1002
    ui::ComboBox EmCorrection;  // 1036
    ui::ComboBox TvCorrection;  // 1037
    ServerLog Log{false};       // rows all on white
    // The system menu's own item: "&About KestrinDE20..." (command 16), which shows the About box.
    ui::PopupMenu WindowMenu;
    // The four combo boxes by their ids.
    std::map<int, ui::ComboBox*> Combos();

    // The close is done: the program may end.
    std::function<void()> Closed;

    // Starts the listen threads, then on the camera tasks' thread connects the camera, fills the combo
    // boxes, reads the camera's status and temperature and loads the settings; requests are served after.
    void OnInitDialog();
    // Stops the listen threads and the camera tasks, then saves the settings.
    void OnClose();
    void OnFilmSpin(int delta);
    void OnCameraInserted();
    void OnCameraCooled();
    void OnTemperature();
    // Buttons 1032-1035.
    void OnReference(int button);

    // true: controls into fields, stopping at the first that fails its check (with its message box); false:
    // fields into controls.
    bool UpdateData(bool saveAndValidate);
    void LoadSettings();
    void SaveSettings();
    void AddLog(const std::string& text) { Log.AddLog(text); }

    // The fields with the controls' current values read into them, from any thread.
    DE20SettingsRecord CurrentValues();
    std::filesystem::path SettingsPath() const { return options_.folder / "DECameraSetting.dat"; }
    KestrinDE20Server& Server() { return server_; }
    // The camera, which the dialog's work and the requests take in turn, a transaction at a time.
    DE20Camera& Camera() { return camera_; }
    // Returns once the camera work asked for so far is done.
    void WaitCameraTasks() { tasks_.Drain(); }

private:
    struct Fields {
        DE20SettingsRecord record;
        int32_t cameraInserted = 0;
        int32_t cameraCooled = 0;
    };

    std::optional<std::string> ReadControls(Fields& fields, bool strict) const;
    void ShowFields(const Fields& fields);
    void Start();
    void ReportTemperature(const DE20Camera::Transaction& t);
    // The status controls' camera transaction: chooses the EM camera, then runs work.
    void OnStatus(const std::function<void(const DE20Camera::Transaction&)>& work);

    Options options_;
    mutable std::mutex fieldsMutex_;
    Fields fields_;  // guarded by fieldsMutex_
    DE20Camera camera_;
    // Used on the camera tasks' thread only.
    RefImage emGain_, emDark_, tvGain_, tvDark_;
    win::CriticalSection startupLock_;
    KestrinDE20Server server_;
    CameraTasks tasks_;
};
