// GatanCamera from a client process against the camera host with the plug-in.

#include <gtest/gtest.h>

#include <cstring>

#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IK2Camera.h"
#include "support/GatanCameraClient.h"

namespace {

using marlccd_test::RunningHost;

// Client fixture for the camera host; SetGeometry gives every test the same binned area and
// exposure.
class GatanCameraHostTest : public marlccd_test::GatanCameraClient {
protected:
    // 512 x 512 binned at 2 x 2.
    void SetGeometry() {
        // Edges are given in binned pixels; the camera is asked for 0 to 1024 unbinned on each
        // axis, as the expected calls show.
        ASSERT_EQ(gatan->put_ImageLeft(0), S_OK);
        ASSERT_EQ(gatan->put_ImageRight(512), S_OK);
        ASSERT_EQ(gatan->put_ImageTop(0), S_OK);
        ASSERT_EQ(gatan->put_ImageBottom(512), S_OK);
        ASSERT_EQ(gatan->put_BinningX(2), S_OK);
        ASSERT_EQ(gatan->put_BinningY(2), S_OK);
        ASSERT_EQ(gatan->put_Exposure(0.25f), S_OK);
    }
};

using Image = marlccd_test::CallerImage;

TEST_F(GatanCameraHostTest, BinnedGeometryReachesTheCameraUnbinnedAndTheImageLandsInTheCallersArray) {
    Start();
    SetGeometry();
    Image image(512, 512);
    const std::size_t before = rig->logLines().size();
    ASSERT_EQ(gatan->AcquireRawImage(image.v.get()), S_OK);
    EXPECT_TRUE(image.equals(rig->newestDump("image")));
    // The viewer is stopped first; the parameters carry exposure 0.25, binning 2 x 2 and the area
    // doubled to 1024 x 1024, and they are validated before the image is acquired into the
    // caller's array.
    const std::vector<std::string> expected = {
        "CM_StopCurrentCameraViewer(false)",
        "CM_GetCurrentCamera()",
        "CM_CreateAcquisitionParameters(camera, 1, 0.25, 2, 2, 0, 0, 1024, 1024)",
        "CM_Validate_AcquisitionParameters(camera, parameters)",
        "CM_AcquireImage(camera, parameters, image)",
    };
    // Only lines starting with CM_ are compared, and in order.
    EXPECT_EQ(rig->callsSince(before, "CM_"), expected);
}

TEST_F(GatanCameraHostTest, AnArrayOfAnotherSizeOrTypeIsRefusedBeforeAnyHostCall) {
    Start();
    SetGeometry();
    Image wrong(256, 512);
    com::Variant notAnArray;
    // This VARIANT holds a float rather than an array.
    notAnArray->vt = VT_R4;
    const std::size_t before = rig->logLines().size();
    EXPECT_EQ(gatan->AcquireRawImage(wrong.v.get()), E_INVALIDARG);
    EXPECT_EQ(gatan->Acquire(3, notAnArray.get()), E_INVALIDARG);
    // The setter takes binning 0 with S_OK; the refusal comes at the next acquisition, even with a
    // 512 x 512 array.
    EXPECT_EQ(gatan->put_BinningX(0), S_OK);
    Image right(512, 512);
    EXPECT_EQ(gatan->AcquireCountingImage(right.v.get()), E_INVALIDARG);
    EXPECT_TRUE(wrong.untouched());
    // None of the three refusals reached the host, so the log did not grow.
    EXPECT_EQ(rig->logLines().size(), before);
}

TEST_F(GatanCameraHostTest, CountingViewAndPlainViewSetTheirCodes) {
    Start();
    SetGeometry();
    struct Case {
        LONG processing;
        std::string parameters, readMode, corrections;
    };
    // Processing 4 and 1 each map to their own acquisition code, read mode and hardware
    // corrections, each looked for anywhere among the calls StartView made.
    for (const Case& c :
         {Case{4, "CM_CreateAcquisitionParameters(camera, 3, 0.25, 2, 2, 0, 0, 1024, 1024)",
               "CM_SetReadMode(parameters, 2)", "CM_SetHardwareCorrections(parameters, 768)"},
          Case{1, "CM_CreateAcquisitionParameters(camera, 1, 0.25, 2, 2, 0, 0, 1024, 1024)",
               "CM_SetReadMode(parameters, 0)", "CM_SetHardwareCorrections(parameters, 0)"}}) {
        const std::size_t before = rig->logLines().size();
        ASSERT_EQ(gatan->StartView(c.processing), S_OK);
        const auto calls = rig->callsSince(before, "CM_");
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.parameters), calls.end()) << c.processing;
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.readMode), calls.end()) << c.processing;
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.corrections), calls.end()) << c.processing;
        Image frame(512, 512);
        ASSERT_EQ(gatan->GrabViewImage(frame.v.get()), S_OK);
        EXPECT_TRUE(frame.equals(rig->newestDump("view")));
        // A wrong-size array is refused while the view runs, and it is left untouched.
        Image wrong(512, 256);
        EXPECT_EQ(gatan->GrabViewImage(wrong.v.get()), E_INVALIDARG);
        EXPECT_TRUE(wrong.untouched());
        ASSERT_EQ(gatan->StopView(), S_OK);
    }
    // After StopView a grab fails with E_FAIL and writes nothing.
    Image frame(512, 512);
    EXPECT_EQ(gatan->GrabViewImage(frame.v.get()), E_FAIL);
    EXPECT_TRUE(frame.untouched());
}

TEST_F(GatanCameraHostTest, RefusedHardwareCorrectionsFallBackToTheAttributeScript) {
    Start({"--fault", "hwcorr-refused"});
    SetGeometry();
    Image image(512, 512);
    ASSERT_EQ(gatan->AcquireCountingImage(image.v.get()), S_OK);
    EXPECT_TRUE(image.equals(rig->newestDump("image")));
    // Counting from the start of the log, only these two scripts ran: the attribute is set to 6
    // for the counting image and then to 0.
    const std::vector<std::string> expected = {
        R"x(ExecuteScriptString("cm_getcurrentcamera().SPKSetAttributeU32("HardwareProcessing", 6)"))x",
        R"x(ExecuteScriptString("cm_getcurrentcamera().SPKSetAttributeU32("HardwareProcessing", 0)"))x",
    };
    EXPECT_EQ(rig->callsSince(0, "ExecuteScriptString"), expected);
}

TEST_F(GatanCameraHostTest, SlitWidthAndZeroLossScripts) {
    Start();
    ASSERT_EQ(gatan->put_SlitWidth(20.0f), S_OK);
    FLOAT width = 0, zlp = -1, result = 0;
    ASSERT_EQ(gatan->get_SlitWidth(&width), S_OK);
    EXPECT_FLOAT_EQ(width, 20.0f);
    ASSERT_EQ(gatan->CenterZLP(&zlp), S_OK);
    // zlp starts at -1, so a 0 here shows that CenterZLP wrote its result.
    EXPECT_EQ(zlp, 0.0f);
    com::Bstr script(u"exit(IFCGetSlitWidth())");
    ASSERT_EQ(gatan->ExecuteScript(script.get(), &result), S_OK);
    EXPECT_FLOAT_EQ(result, 20.0f);
    const auto scripts = rig->callsSince(0, "ExecuteScriptString");
    // The four scripts are the setter's, the getter's, the zero-loss centring and the caller's
    // own; the last one is not compared.
    ASSERT_EQ(scripts.size(), 4u);
    // The width is formatted with six decimals, so 20 becomes 20.000000.
    EXPECT_EQ(scripts[0], "ExecuteScriptString(\"number slitwidth=20.000000\\nIFSetSlitWidth(slitwidth)\")");
    EXPECT_EQ(scripts[1], "ExecuteScriptString(\"exit(IFCGetSlitWidth())\")");
    EXPECT_EQ(scripts[2], "ExecuteScriptString(\"GTCenterZeroLoss()\")");
}

TEST_F(GatanCameraHostTest, ScriptErrorsGiveZeroOrAFailureButNeverEndTheHost) {
    Start({"--fault", "script-error"});
    // Both outputs start at -1, so a written zero can be told apart from an untouched value.
    FLOAT width = -1, result = -1;
    ASSERT_EQ(gatan->get_SlitWidth(&width), S_OK);
    EXPECT_EQ(width, 0.0f);
    com::Bstr script(u"exit(1)");
    EXPECT_EQ(gatan->ExecuteScript(script.get(), &result), E_FAIL);
    // The failure is also printed on the host's output.
    EXPECT_EQ(rig->host().readLine(), "Error: ExecuteScript: Script error.");
    // A later call that still succeeds shows the host survived the script errors.
    ASSERT_EQ(gatan->put_Exposure(0.5f), S_OK);
}

TEST(GatanCameraActivationTest, EachObjectAnswersForIUnknownIDispatchAndItsOwnInterfaceOnly) {
    RunningHost rig;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IGatanCamera* gatan = nullptr;
    IK2Camera* k2 = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_GatanCamera, nullptr, CLSCTX_ALL, IID_IGatanCamera,
                               reinterpret_cast<void**>(&gatan)),
              S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_K2Camera, nullptr, CLSCTX_ALL, IID_IK2Camera, reinterpret_cast<void**>(&k2)),
        S_OK);
    void* other = nullptr;
    // Neither object hands out the other's interface, and a refused QueryInterface leaves the out
    // pointer null.
    EXPECT_EQ(gatan->QueryInterface(IID_IK2Camera, &other), E_NOINTERFACE);
    EXPECT_EQ(k2->QueryInterface(IID_IGatanCamera, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Both objects answer for IDispatch and IUnknown; each reference obtained is released so the
    // counts balance.
    for (IUnknown* object : {static_cast<IUnknown*>(gatan), static_cast<IUnknown*>(k2)}) {
        void* dispatch = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IDispatch, &dispatch), S_OK);
        static_cast<IDispatch*>(dispatch)->Release();
        void* unknown = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IUnknown, &unknown), S_OK);
        static_cast<IUnknown*>(unknown)->Release();
    }
    gatan->Release();
    k2->Release();
    CoUninitialize();
}

TEST(GatanCameraActivationTest, NoDoseFractionClassMakesActivationFailOutOfMemory) {
    RunningHost rig({"--fault", "no-dosefrac-class"});
    // The start-up self-test fails first, which shows as the message box on the host's first line.
    EXPECT_EQ(rig.firstLine(), "MessageBox: Failed to create MarlCCD server.");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IGatanCamera* gatan = nullptr;
    // Activation then fails with E_OUTOFMEMORY and leaves the pointer null.
    EXPECT_EQ(CoCreateInstance(CLSID_GatanCamera, nullptr, CLSCTX_ALL, IID_IGatanCamera,
                               reinterpret_cast<void**>(&gatan)),
              E_OUTOFMEMORY);
    EXPECT_EQ(gatan, nullptr);
    CoUninitialize();
}

TEST(GatanCameraActivationTest, DispatchNamesKeepTheSystemsSpelling) {
    RunningHost rig;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IGatanCamera* gatan = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_GatanCamera, nullptr, CLSCTX_ALL, IID_IGatanCamera,
                               reinterpret_cast<void**>(&gatan)),
              S_OK);
    OLECHAR centriod[] = u"AcquireCentriodImage";
    OLECHAR centroid[] = u"AcquireCentroidImage";
    LPOLESTR names[] = {centriod, centroid};
    DISPID id = 0;
    // The name spelled Centriod resolves to DISPID 16, while the Centroid spelling is unknown to
    // GetIDsOfNames.
    EXPECT_EQ(gatan->GetIDsOfNames(IID_NULL, &names[0], 1, 0, &id), S_OK);
    EXPECT_EQ(id, 16);
    EXPECT_EQ(gatan->GetIDsOfNames(IID_NULL, &names[1], 1, 0, &id), DISP_E_UNKNOWNNAME);
    gatan->Release();
    CoUninitialize();
}

}  // namespace
