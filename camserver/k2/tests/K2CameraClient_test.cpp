// The K2 camera object against a recording K2Camera class registered in this process: the calls each
// imaging mode makes, in order, the read areas, and what becomes of an object whose calls fail.

#include "camserver/k2/K2CameraClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "camserver/common/ServerLog.h"
#include "camserver/k2/ImageSharedMemory.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DualObject.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"
#include "plugin/interfaces/RegistryScripts.h"
#include "plugin/interfaces/SharedImageHeader.h"
#include "testsupport/PrivateIpcNamespace.h"

namespace {

// What the recording objects share: their calls, how many were made, and the result of AcquireImage.
struct Recording {
    // Guards only `calls`, through Add and Take; `objects`, `acquireResult` and `acquireSuccess`
    // are written and read without it.
    std::mutex mutex;
    std::vector<std::string> calls;
    int objects = 0;
    HRESULT acquireResult = S_OK;
    LONG acquireSuccess = 1;

    void Add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Swaps in an empty list under the lock, so each check sees only the calls made since the
    // previous Take.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};
// A single global, because the class factory builds RecordingK2 with no arguments and the objects
// can reach shared state only this way; SetUp resets it before every test.
Recording recording;

// A K2Camera that records its calls; AcquireImage writes pixel i as i + 0.5 into the shared image memory.
class RecordingK2 final : public com::DualObject<IK2Camera> {
public:
    // Counts the objects made, so a test can tell whether the client kept its camera object or
    // created a new one.
    RecordingK2() { ++recording.objects; }
    HRESULT SetReadMode(LONG v) override { return Record("SetReadMode " + std::to_string(v)); }
    HRESULT SetHWCorrections(LONG v) override { return Record("SetHWCorrections " + std::to_string(v)); }
    HRESULT SetSWCorrections(LONG v) override { return Record("SetSWCorrections " + std::to_string(v)); }
    HRESULT SetReadRect(LONG l, LONG r, LONG t, LONG b) override {
        return Record("SetReadRect " + std::to_string(l) + " " + std::to_string(r) + " " + std::to_string(t) +
                      " " + std::to_string(b));
    }
    HRESULT SetBinning(LONG x, LONG y) override {
        return Record("SetBinning " + std::to_string(x) + " " + std::to_string(y));
    }
    // Records the call first, so even a failing AcquireImage shows in the list; a failed
    // `acquireResult` returns before `success` is written or any pixel is touched.
    HRESULT AcquireImage(FLOAT, LONG* success) override {
        Record("AcquireImage");
        if (FAILED(recording.acquireResult)) return recording.acquireResult;
        *success = recording.acquireSuccess;
        auto memory = win::SharedMemory::open(kSharedImageMemoryName);
        if (!memory) return E_FAIL;
        auto* pixels = reinterpret_cast<float*>(memory->data() + kSharedImageDataOffset);
        // The pixel count comes from the mapping's own size, so every float after the data offset
        // is filled; for a 64 x 32 area, pixel 2047 holds 2047.5.
        const uint64_t count = (memory->size() - kSharedImageDataOffset) / 4;
        for (uint64_t i = 0; i < count; ++i) pixels[i] = static_cast<float>(i) + 0.5f;
        return S_OK;
    }
    HRESULT AcquireStack(FLOAT, FLOAT, LONG*) override { return Record("AcquireStack"); }
    // Always reports success, so the view path never fails here.
    HRESULT StartView(FLOAT, LONG* success) override {
        *success = 1;
        return Record("StartView");
    }
    HRESULT GrabView(VARIANT*) override { return Record("GrabView"); }
    HRESULT StopView() override { return Record("StopView"); }
    HRESULT GetNextFrame(LONG*, FLOAT*) override { return Record("GetNextFrame"); }
    HRESULT GetGainReference(LONG*) override { return Record("GetGainReference"); }
    HRESULT GetReadout(LONG*, LONG*) override { return Record("GetReadout"); }
    HRESULT GetDefectLocations(LONG*) override { return Record("GetDefectLocations"); }

private:
    // Returns S_OK for every call, so the setters never fail; only AcquireImage can fail, through
    // `recording`.
    HRESULT Record(std::string call) {
        recording.Add(std::move(call));
        return S_OK;
    }
};

class K2CameraClientTest : public testing::Test {
protected:
    // The namespace and a private registry folder (named by T4_REGISTRY) come first, so the
    // registry scripts write only into this test's folder; CoRegisterClassObject then makes
    // in-process creations of CLSID_K2Camera yield RecordingK2 objects.
    void SetUp() override {
        const std::string tag = UsePrivateIpcNamespace("k2client");
        registry_ = std::filesystem::temp_directory_path() / ("t4-registry-" + tag);
        setenv("T4_REGISTRY", registry_.c_str(), 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const auto replacements = marlccd::registryReplacements("/nonexistent/libMarlCCD.so");
        for (const auto& script : {marlccd::registryScript101(), marlccd::registryScript103()})
            ASSERT_EQ(com::applyRegistryScript(script, replacements), S_OK);
        IUnknown* factory = com::ClassFactory<RecordingK2>::create();
        ASSERT_EQ(CoRegisterClassObject(CLSID_K2Camera, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie_),
                  S_OK);
        // The registration holds its own reference, so the factory stays alive after this Release.
        factory->Release();
        // The global outlives each test, so earlier calls and settings are cleared before the
        // client is made and can create objects.
        recording.Take();
        recording.objects = 0;
        recording.acquireResult = S_OK;
        recording.acquireSuccess = 1;
        camera_ = std::make_unique<CK2CameraClient>(log_);
    }
    void TearDown() override {
        // The client goes first, so it releases its camera object before the class is revoked and
        // COM is uninitialised.
        camera_.reset();
        CoRevokeClassObject(cookie_);
        CoUninitialize();
        std::filesystem::remove_all(registry_);
    }

    std::filesystem::path registry_;
    DWORD cookie_ = 0;
    ServerLog log_;
    std::unique_ptr<CK2CameraClient> camera_;
};

// Binned sizes round down, and the read area sent is left + size * bin, exclusive. For example,
// 0..3837 at bin 2 gives 3838 / 2 = 1919 and a right edge of 3838; 10..1010 at bin 2 gives 1001 /
// 2 = 500 and a right edge of 10 + 500 * 2 = 1010, not 1011.
TEST_F(K2CameraClientTest, TheReadAreaIsWholeBinnedPixelsWithExclusiveEdges) {
    struct Case {
        ReadRect rect;
        int32_t bin;
        CameraImageSize size;
        const char* readRect;
    };
    const Case cases[] = {{{0, 0, 3837, 3709}, 1, {3838, 3710}, "SetReadRect 0 3838 0 3710"},
                          {{0, 0, 3837, 3709}, 2, {1919, 1855}, "SetReadRect 0 3838 0 3710"},
                          {{10, 20, 1010, 520}, 2, {500, 250}, "SetReadRect 10 1010 20 520"}};
    for (const Case& c : cases) {
        EXPECT_EQ(camera_->PrepareAcquisition(100, c.rect, c.bin, c.bin, 250), c.size);
        const std::string binning = "SetBinning " + std::to_string(c.bin) + " " + std::to_string(c.bin);
        // SetBinning always precedes SetReadRect.
        EXPECT_EQ(recording.Take(), (std::vector<std::string>{binning, c.readRect}));
    }
}

// Centroid sends its software corrections before its hardware corrections, unlike the other two
// modes.
TEST_F(K2CameraClientTest, EachSingleModeSendsItsSettingsInItsOrderAndDeliversTheSharedImage) {
    using Acquire = const float* (CK2CameraClient::*)();
    const struct {
        Acquire acquire;
        std::vector<std::string> settings;
    } modes[] = {
        {&CK2CameraClient::AcquireLinear, {"SetReadMode 0", "SetHWCorrections 0", "SetSWCorrections 3"}},
        {&CK2CameraClient::AcquireCounting, {"SetReadMode 2", "SetHWCorrections 768", "SetSWCorrections 3"}},
        {&CK2CameraClient::AcquireCentroid, {"SetReadMode 3", "SetSWCorrections 3", "SetHWCorrections 768"}},
    };
    for (const auto& mode : modes) {
        camera_->PrepareAcquisition(100, {0, 0, 63, 31}, 1, 1, 250);
        recording.Take();
        // The mode is called through a pointer to member, so one loop covers all three modes.
        const float* image = ((*camera_).*mode.acquire)();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image[0], 0.5f);
        EXPECT_EQ(image[64 * 32 - 1], 64 * 32 - 0.5f);
        std::vector<std::string> expected = mode.settings;
        expected.push_back("AcquireImage");
        EXPECT_EQ(recording.Take(), expected);
    }
    // Three preparations and acquisitions share one camera object.
    EXPECT_EQ(recording.objects, 1);
}

TEST_F(K2CameraClientTest, ASingleImageIsSentFromTheSharedMemoryWhichStaysTakenUntilReleased) {
    kestrin::GetSharedMemory();
    // The process-wide memory makes its event in the namespace of the first test that used it.
    const auto dataReady = win::NamedEvent::open(kDataReadyEventName);
    // If an earlier test created the process-wide memory, its event lives in that test's namespace
    // and cannot be opened from here.
    if (!dataReady) GTEST_SKIP() << "the shared memory's event belongs to an earlier test's namespace";
    camera_->PrepareAcquisition(100, {0, 0, 63, 31}, 1, 1, 250);
    const uint64_t releases = dataReady->setCount();
    const float* image = camera_->AcquireLinear();
    ASSERT_NE(image, nullptr);
    // The image is the shared mapping itself, not a copy of it.
    EXPECT_EQ(reinterpret_cast<const std::byte*>(image), kestrin::GetSharedMemory().Data());
    EXPECT_EQ(image[64 * 32 - 1], 64 * 32 - 0.5f);
    // Not given back before the image has gone out, and given back once.
    EXPECT_EQ(dataReady->setCount(), releases);
    camera_->ReleaseImage();
    EXPECT_EQ(dataReady->setCount(), releases + 1);
    camera_->ReleaseImage();
    EXPECT_EQ(dataReady->setCount(), releases + 1);

    // The next preparation gives back an image that was not released; the next acquisition then goes on.
    ASSERT_NE(camera_->AcquireCounting(), nullptr);
    // The counting image was never released, so this preparation gives it back: a second set of
    // the event.
    camera_->PrepareAcquisition(100, {0, 0, 63, 31}, 1, 1, 250);
    EXPECT_EQ(dataReady->setCount(), releases + 2);
    EXPECT_NE(camera_->AcquireCentroid(), nullptr);
}

TEST_F(K2CameraClientTest, ACameraThatSaysNoKeepsItsObjectAndAFailedCallGetsANewOne) {
    camera_->PrepareAcquisition(100, {0, 0, 15, 15}, 1, 1, 250);
    // The camera answers S_OK but reports no success, so the image is null while the object stays
    // usable.
    recording.acquireSuccess = 0;
    EXPECT_EQ(camera_->AcquireLinear(), nullptr);
    camera_->PrepareAcquisition(100, {0, 0, 15, 15}, 1, 1, 250);
    EXPECT_EQ(recording.objects, 1);

    // A failed HRESULT drops the object, so the client reports that it is no longer connected.
    recording.acquireResult = E_FAIL;
    EXPECT_EQ(camera_->AcquireLinear(), nullptr);
    EXPECT_FALSE(camera_->Connected());
    EXPECT_EQ(camera_->AcquireCounting(), nullptr);  // nothing is asked of a camera that is gone
    // Clears the earlier calls, so `front()` is the first call the new object receives.
    recording.Take();
    recording.acquireResult = S_OK;
    recording.acquireSuccess = 1;
    camera_->PrepareAcquisition(100, {0, 0, 15, 15}, 1, 1, 250);
    EXPECT_NE(camera_->AcquireLinear(), nullptr);
    // The preparation made a second object, and its first call is the binning.
    EXPECT_EQ(recording.objects, 2);
    EXPECT_EQ(recording.Take().front(), "SetBinning 1 1");
}

// Each way a stack request fails before its writer starts gives the camera and the shared memory back: the
// file made for it is gone, the memory's event is set once for a mapping the request made, and the next
// acquisition goes on at once.
TEST_F(K2CameraClientTest, AStackThatDoesNotStartGivesTheCameraBack) {
    kestrin::GetSharedMemory();
    // The process-wide memory makes its event in the namespace of the first test that used it.
    const auto dataReady = win::NamedEvent::open(kDataReadyEventName);
    const auto folder = std::filesystem::temp_directory_path() / ("t4-k2stack-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        std::filesystem::path path;
        uint64_t releases;
    } cases[] = {
        {"the file cannot be made", folder / "missing" / "s.mrc", 0},
        {"the camera does not start the stack", folder / "s.mrc", 1},
    };
    for (const auto& c : cases) {
        camera_->PrepareAcquisition(1000, {0, 0, 15, 15}, 1, 1, 250);
        // Without the event, only the missing file and the next acquisition are checked.
        const uint64_t before = dataReady ? dataReady->setCount() : 0;
        EXPECT_EQ(camera_->AcquireDoseFragCounting(c.path.string(), false), nullptr) << c.name;
        if (dataReady) {
            EXPECT_EQ(dataReady->setCount(), before + c.releases) << c.name;
        }
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.name;
        // An acquisition succeeding at once shows the camera was given back; ReleaseImage frees
        // the memory for the next case.
        EXPECT_NE(camera_->AcquireLinear(), nullptr) << c.name;
        camera_->ReleaseImage();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
