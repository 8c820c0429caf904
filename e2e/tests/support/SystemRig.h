// The whole system as processes on free ports in a folder of the test's own: temsim, dmhost with the camera
// plug-in registered, KestrinGatanK2 serving the EM and TV cameras through it, Orvane receiving the notices,
// and talmera4 collecting over a small hole mesh with the procedure "Grid" of demo/Procedure.ini, with long
// reply limits (PatientTalmera4). A fault run starts the rig, starts the collection, injects its fault
// through the rig, and checks what the rig saw: each image as it was when talmera4 said it was saved, and
// every program ending on SIGTERM within a bound. The test process must have called UsePrivateComEnvironment,
// so that its camera host meets no other test's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/talmera4/SampleModule.h"

struct RigSetup {
    std::vector<std::string> temOptions;  // fault options of temsim
    bool orvane = true;                   // false: the notices go to a port where nothing listens
    int meshX = 2;
    int meshY = 1;
};

class SystemRig {
public:
    // How long a step of a run may take before the test fails instead of waiting on: a bound for a test
    // that has failed, however loaded the machine.
    static constexpr std::chrono::minutes kBound{4};

    explicit SystemRig(RigSetup setup);
    ~SystemRig();
    SystemRig(const SystemRig&) = delete;
    SystemRig& operator=(const SystemRig&) = delete;

    // Every server listens and the camera host is ready; Failure() says what is missing otherwise.
    bool Ready() const { return failure_.empty(); }
    const std::string& Failure() const { return failure_; }

    // talmera4 with the collection's actions, ending with close.
    void StartCollection();
    ChildProcess& Talmera4() { return *talmera4_; }
    ChildProcess& Tem() { return *tem_; }
    ChildProcess& Host() { return *host_; }
    ChildProcess& Camera() { return *camera_; }
    ChildProcess* Orvane() { return orvane_.get(); }

    // Faults and repairs. The servers come back on the ports they had, as talmera4 knows only those; while a
    // server is away its ports stay bound with nothing listening, so that no other program takes them.
    std::optional<int> TerminateTem();     // as ChildProcess::terminateWithin kBound
    std::optional<int> TerminateCamera();  // as ChildProcess::terminateWithin kBound
    void KillOrvane();
    bool StartTem(const std::vector<std::string>& options);
    bool StartHost();
    bool StartCamera();
    uint16_t EmPort() const { return emPort_; }
    uint16_t TvPort() const { return tvPort_; }

    // Waits for the condition, noting each file talmera4 reports written meanwhile; false after kBound.
    bool WaitFor(const std::function<bool()>& condition);
    // Waits until talmera4 has reported `count` saved images.
    bool WaitForSaved(size_t count);
    // talmera4's exit status once it ended by itself within kBound; else it is terminated, and nothing.
    std::optional<int> WaitForTalmera4();

    // The holes of the mesh, one exposure each when the collection runs to its end.
    size_t Holes() const { return static_cast<size_t>(setup_.meshX * setup_.meshY); }
    // The images talmera4 reported saved, in order.
    const std::vector<std::filesystem::path>& Saved() const { return saved_; }
    // How many files talmera4 reported written: images and flat-field references.
    size_t Written() const { return written_.size(); }
    // Every image and flat-field reference talmera4 reported written is as it was then, none was written
    // twice, and the image folder holds only the images reported.
    void ExpectSavedFilesIntact();
    // Each server still running ends with status 0 on SIGTERM within kBound.
    void ExpectServersEndOnSigterm();
    // The tail of every program's log, for a failure message.
    std::string Logs() const;

    const std::filesystem::path& Folder() const { return home_.Path(); }

private:
    void StartOrvane();
    void NoteSaved();
    std::vector<std::string> CollectionActions() const;
    void HoldClosed(std::initializer_list<uint16_t> ports);
    void ReleaseClosed(std::initializer_list<uint16_t> ports);

    RigSetup setup_;
    TemporaryHome home_;
    std::string failure_;
    uint16_t commandPort_ = 0, queryPort_ = 0, statePort_ = 0, emPort_ = 0, tvPort_ = 0, orvanePort_ = 0;
    int temRuns_ = 0, hostRuns_ = 0, cameraRuns_ = 0;
    std::unique_ptr<ChildProcess> tem_, host_, camera_, orvane_, talmera4_;
    std::vector<std::unique_ptr<ClosedPort>> closed_;  // the ports of the servers away
    size_t noted_ = 0;                                 // how much of talmera4's log NoteSaved has read
    std::vector<std::filesystem::path> saved_;
    std::vector<std::pair<std::filesystem::path, std::string>> written_;  // the bytes of each when reported
};
