// The module for older hosts in the camera host: its registration (in a registry folder of its own, as
// it shares the ProgID), its version check, and the older GatanCamera's new arrays on the host's thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "testsupport/RunningHost.h"

namespace {

namespace fs = std::filesystem;
using marlccd_test::RunningHost;

// Each test gets a registry folder of its own through T4_REGISTRY. TearDown puts the previous
// value back and deletes the folder.
class OlderModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("T4_REGISTRY");
        savedRegistry = previous ? previous : "";
        // The process id in the name keeps concurrent test processes apart, and remove_all starts
        // the folder empty.
        registry = fs::temp_directory_path() / ("t4-registry-older-" + std::to_string(getpid()));
        fs::remove_all(registry);
        setenv("T4_REGISTRY", registry.c_str(), 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    // Objects are released and COM shut down before the host is destroyed. Only after that are the
    // variable restored and the folder deleted.
    void TearDown() override {
        if (camera) camera->Release();
        CoUninitialize();
        rig.reset();
        setenv("T4_REGISTRY", savedRegistry.c_str(), 1);
        fs::remove_all(registry);
    }
    void Start(std::vector<std::string> options = {}) {
        // These options are appended after the caller's, so every host runs as 3.6.0 and tags its
        // log lines with the thread, as in [main].
        options.insert(options.end(), {"--version", "3.6.0", "--log-threads"});
        rig = std::make_unique<RunningHost>(std::move(options), 0, marlccd_test::Module32Path());
        ASSERT_EQ(rig->firstLine(), "ready");
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(kProgIdGatanCamera, &clsid), S_OK);
        // The ProgID is shared with the newer module, so it must resolve to the older module's
        // CLSID.
        ASSERT_EQ(clsid, MarlCCD32::CLSID_GatanCamera);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, MarlCCD32::IID_IGatanCamera,
                                   reinterpret_cast<void**>(&camera)),
                  S_OK);
    }
    // Coordinates are given in binned pixels: right 64, bottom 32 at binning 2 reaches the host as
    // 128 and 64.
    void SetGeometry(SHORT right, SHORT bottom, SHORT binning) {
        ASSERT_EQ(camera->put_ImageLeft(0), S_OK);
        ASSERT_EQ(camera->put_ImageRight(right), S_OK);
        ASSERT_EQ(camera->put_ImageTop(0), S_OK);
        ASSERT_EQ(camera->put_ImageBottom(bottom), S_OK);
        ASSERT_EQ(camera->put_BinningX(binning), S_OK);
        ASSERT_EQ(camera->put_BinningY(binning), S_OK);
        ASSERT_EQ(camera->put_Exposure(0.5f), S_OK);
    }

    std::string savedRegistry;
    fs::path registry;
    std::unique_ptr<RunningHost> rig;
    MarlCCD32::IGatanCamera* camera = nullptr;
};

TEST_F(OlderModuleTest, RegistersItsOwnClassApartmentThreadedWithItsTypeLibrary) {
    // The registration tool writes into the temporary folder chosen in SetUp. The module path must
    // appear as the in-process server and as the win32 type library under 1.0\409.
    ASSERT_EQ(
        ChildProcess({BuiltProgram("plugin/regsvr/marlccd-regsvr"), marlccd_test::Module32Path()}).wait(), 0);
    const std::string clsid = com::toString(MarlCCD32::CLSID_GatanCamera);
    EXPECT_EQ(com::registry::value("MarlCCD.GatanCamera\\CLSID"), clsid);
    EXPECT_EQ(com::registry::value("CLSID\\" + clsid + "\\InprocServer32"), marlccd_test::Module32Path());
    EXPECT_EQ(com::registry::value("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    const std::string libid = com::toString(MarlCCD32::LIBID_MarlCCDLib);
    EXPECT_EQ(com::registry::value("TypeLib\\" + libid + "\\1.0\\409\\win32"), marlccd_test::Module32Path());
    // Only the older GatanCamera class is registered: there is no K2Camera class and no AppID.
    EXPECT_FALSE(com::registry::keyExists("CLSID\\" + com::toString(CLSID_K2Camera)));
    EXPECT_FALSE(com::registry::keyExists("AppID\\MarlCCD.DLL"));
    // The /u run must remove both the CLSID key and the ProgID.
    ASSERT_EQ(ChildProcess({BuiltProgram("plugin/regsvr/marlccd-regsvr"), "/u", marlccd_test::Module32Path()})
                  .wait(),
              0);
    EXPECT_FALSE(com::registry::keyExists("CLSID\\" + clsid));
    EXPECT_FALSE(com::registry::keyExists("MarlCCD.GatanCamera"));
}

TEST_F(OlderModuleTest, StartsFromDm360On) {
    struct Case {
        std::vector<std::string> options;
        std::string firstLine;
    };
    const std::string refused = "Error: This plugin requires DM 3.6.0 or later.";
    // 3.6.0 is the lowest version accepted. 3.9.5, which the newer module refuses, is accepted
    // here.
    for (const Case& c : {Case{{"--version", "3.5.9"}, refused}, Case{{"--fault", "no-version"}, refused},
                          Case{{"--version", "3.6.0"}, "ready"}, Case{{"--version", "3.9.5"}, "ready"}}) {
        RunningHost host(c.options, 0, marlccd_test::Module32Path());
        // options[1] is the version or the fault name of the case.
        EXPECT_EQ(host.firstLine(), c.firstLine) << c.options[1];
    }
}

TEST_F(OlderModuleTest, ASecondHostOfTheNamespaceReportsTheRegistrationErrorOnce) {
    RunningHost first({"--version", "3.6.0"}, 0, marlccd_test::Module32Path());
    ASSERT_EQ(first.firstLine(), "ready");
    // The second host tries to register the same class while the first still holds it.
    RunningHost second({"--version", "3.6.0"}, 0, marlccd_test::Module32Path());
    EXPECT_EQ(second.firstLine(), "Error 28811: 0x800401FB");  // CO_E_OBJISREG
}

TEST_F(OlderModuleTest, DarkSubtractedImageIsANewArrayFilledOnTheHostsMainThread) {
    Start();
    SetGeometry(256, 128, 1);
    com::Variant image;
    const std::size_t before = rig->logLines().size();
    ASSERT_EQ(camera->AcquireDarkSubtracted(image.get()), S_OK);
    ASSERT_EQ(image->vt, VT_ARRAY | VT_R4);
    ASSERT_EQ(image->parray->cDims, 2);
    // The array holds 256 columns and 128 rows.
    EXPECT_EQ(image->parray->rgsabound[1].cElements, 256u);  // bounds are kept last dimension first
    EXPECT_EQ(image->parray->rgsabound[0].cElements, 128u);
    const auto dump = rig->newestDump("image");
    ASSERT_EQ(dump.size(), 256u * 128u * 4u);
    EXPECT_EQ(std::memcmp(image->parray->pvData, dump.data(), dump.size()), 0);
    // Every call runs on the host's main thread, and the viewer is stopped first. The parameters
    // carry processing 2 and the area as 0, 0, 128, 256.
    const std::vector<std::string> expected = {
        "CM_StopCurrentCameraViewer(false) [main]",
        "CM_GetCurrentCamera() [main]",
        "CM_CreateAcquisitionParameters(camera, 2, 0.5, 1, 1, 0, 0, 128, 256) [main]",
        "CM_Validate_AcquisitionParameters(camera, parameters) [main]",
        "CM_AcquireImage(camera, parameters, image) [main]",
    };
    EXPECT_EQ(rig->callsSince(before, "CM_"), expected);
}

TEST_F(OlderModuleTest, EachAcquisitionUsesItsProcessingAndTheDarkComesFromTheDarkReference) {
    Start();
    SetGeometry(64, 32, 2);
    struct Case {
        HRESULT (MarlCCD32::IGatanCamera::*member)(VARIANT*);
        int processing;
        std::string call, dump;
    };
    // Processing is 3 for AcquireImage and 1 for both the raw and the dark acquisitions. The dark
    // image comes from CM_AcquireDarkReference and is compared with the "dark" dump.
    for (const Case& c :
         {Case{&MarlCCD32::IGatanCamera::AcquireImage, 3, "CM_AcquireImage(", "image"},
          Case{&MarlCCD32::IGatanCamera::AcquireRawImage, 1, "CM_AcquireImage(", "image"},
          Case{&MarlCCD32::IGatanCamera::AcquireDarkImage, 1, "CM_AcquireDarkReference(", "dark"}}) {
        com::Variant image;
        const std::size_t before = rig->logLines().size();
        ASSERT_EQ((camera->*c.member)(image.get()), S_OK) << c.call;
        const auto calls = rig->callsSince(before, "CM_");
        ASSERT_EQ(calls.size(), 5u);
        // The parameters are the third of the five CM_ calls, and the acquisition is the fifth.
        EXPECT_EQ(calls[2], "CM_CreateAcquisitionParameters(camera, " + std::to_string(c.processing) +
                                ", 0.5, 2, 2, 0, 0, 64, 128) [main]");
        // rfind at position 0 tests whether the fifth call begins with the expected name.
        EXPECT_EQ(calls[4].rfind(c.call, 0), 0u) << calls[4];
        const auto dump = rig->newestDump(c.dump);
        ASSERT_EQ(dump.size(), 64u * 32u * 4u);
        EXPECT_EQ(std::memcmp(image->parray->pvData, dump.data(), dump.size()), 0) << c.call;
    }
}

TEST_F(OlderModuleTest, WideAreaAtBinning8DoesNotWrapAndAFailedAcquisitionHandsOutNothing) {
    Start();
    SetGeometry(4096, 16, 8);
    com::Variant image;
    const std::size_t before = rig->logLines().size();
    // 4096 x 8 = 32768 columns: more than the sensor has, so the camera refuses it.
    EXPECT_EQ(camera->AcquireRawImage(image.get()), E_FAIL);
    // A failed acquisition leaves the variant VT_EMPTY.
    EXPECT_EQ(image->vt, VT_EMPTY);
    const auto calls = rig->callsSince(before, "CM_CreateAcquisitionParameters");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "CM_CreateAcquisitionParameters(camera, 1, 0.5, 8, 8, 0, 0, 128, 32768) [main]");

    SetGeometry(0, 16, 1);  // no area: refused before the camera is asked
    const std::size_t refused = rig->logLines().size();
    EXPECT_EQ(camera->AcquireImage(image.get()), E_INVALIDARG);
    EXPECT_EQ(image->vt, VT_EMPTY);
    // The host log does not grow, which shows that the refusal happens in the module.
    EXPECT_EQ(rig->logLines().size(), refused);
}

TEST_F(OlderModuleTest, ScriptsGiveTheirValueAndZeroLossFallsBackToTheOlderScript) {
    // With this fault the first script fails, so CenterZLP runs the older script next and returns
    // 0.
    Start({"--fault", "script-error"});
    FLOAT result = 5.0f;
    ASSERT_EQ(camera->CenterZLP(&result), S_OK);
    EXPECT_EQ(result, 0.0f);
    const std::vector<std::string> expected = {R"x(ExecuteScriptString("_AFCenterZLP(0)") [main])x",
                                               R"x(ExecuteScriptString("AFCenterZLP(0)") [main])x"};
    // Both scripts run on the main thread, the underscored one first.
    EXPECT_EQ(rig->callsSince(0, "ExecuteScriptString"), expected);
    FLOAT width = 3.0f;
    // get_SlitWidth also returns 0 under the same fault, overwriting the 3.0 placed there
    // beforehand.
    ASSERT_EQ(camera->get_SlitWidth(&width), S_OK);
    EXPECT_EQ(width, 0.0f);
}

}  // namespace
