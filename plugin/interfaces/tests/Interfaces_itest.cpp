// Every member of the three interfaces through proxy and stub, against fake objects in another
// process (marlccd_fake_server) that print one line per call.

#include <gtest/gtest.h>

#include <functional>

#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/interfaces/IK2Camera.h"
#include "plugin/interfaces/RegistryScripts.h"
#include "testsupport/ChildProcess.h"

namespace {

// A caller's image array of 4 x 3 floats, preset to -1.
struct Image {
    // Creates two dimensions of 4 and 3 elements, both starting at 0, giving 12 floats. Each is
    // preset to -1 so that untouched can tell a member wrote nothing.
    Image() {
        v->vt = VT_ARRAY | VT_R4;
        const SAFEARRAYBOUND bounds[] = {{4, 0}, {3, 0}};
        v->parray = SafeArrayCreate(VT_R4, 2, bounds);
        for (int i = 0; i < 12; ++i) at(i) = -1;
        // Keeps the original array pointer so that filledWith can check the callee wrote into the
        // caller's array rather than swapping in another.
        array = v->parray;
    }
    // Indexes the 12 floats flat, in memory order, through pvData.
    float& at(int i) { return static_cast<float*>(v->parray->pvData)[i]; }
    // Filled by the fake with value * 1000 + index, in the caller's own array.
    bool filledWith(float value) {
        for (int i = 0; i < 12; ++i) {
            // For example, filledWith(8) expects 8000, 8001, up to 8011.
            if (at(i) != value * 1000 + static_cast<float>(i)) return false;
        }
        // Even when every value matches, the result is false if parray was replaced.
        return v->parray == array;
    }
    bool untouched() {
        for (int i = 0; i < 12; ++i) {
            if (at(i) != -1) return false;
        }
        return true;
    }
    com::Variant v;
    SAFEARRAY* array;
};

// Each test gets a fresh fake server, the 64-bit scripts applied, and three proxies.
class InterfacesAcrossProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Waits for the server's first line, "ready", before making any COM call.
        ASSERT_EQ(server.readLine().value_or(""), "ready");
        // Its result is not checked.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // As the camera server does: by ProgID, for IUnknown in any context, then the interface.
        const auto replacements = marlccd::registryReplacements("/nonexistent/libMarlCCD.so");
        for (const auto& script :
             {marlccd::registryScript101(), marlccd::registryScript102(), marlccd::registryScript103()}) {
            ASSERT_EQ(com::applyRegistryScript(script, replacements), S_OK);
        }
        gatan = create<IGatanCamera>(kProgIdGatanCamera, IID_IGatanCamera);
        k2 = create<IK2Camera>(kProgIdK2Camera, IID_IK2Camera);
        // The ProgID MarlCCD.GatanCamera is registered by script 102 to the 64-bit CLSID, so the
        // 32-bit class is created by its own CLSID as a local server.
        ASSERT_EQ(CoCreateInstance(MarlCCD32::CLSID_GatanCamera, nullptr, CLSCTX_LOCAL_SERVER,
                                   MarlCCD32::IID_IGatanCamera, reinterpret_cast<void**>(&old)),
                  S_OK);
        // create returns nullptr on any failure, so this catches both creations at once.
        ASSERT_TRUE(gatan && k2);
    }
    void TearDown() override {
        // Null pointers are skipped because SetUp may have stopped early at an ASSERT.
        for (IUnknown* p : std::initializer_list<IUnknown*>{gatan, k2, old}) {
            if (p) p->Release();
        }
        // Pairs with CoInitializeEx, and comes after the releases.
        CoUninitialize();
    }

    // Goes from ProgID to CLSID, then to IUnknown in any context, then OleRun, then the requested
    // interface. It returns nullptr if the lookup or the creation fails.
    template <class I>
    static I* create(const char16_t* progId, const IID& iid) {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(progId, &clsid))) return nullptr;
        IUnknown* unknown = nullptr;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                    reinterpret_cast<void**>(&unknown)))) {
            return nullptr;
        }
        OleRun(unknown);
        I* itf = nullptr;
        // Its result is ignored, so itf stays nullptr when the interface is missing.
        unknown->QueryInterface(iid, reinterpret_cast<void**>(&itf));
        // After QueryInterface, itf holds its own reference, so the IUnknown is dropped.
        unknown->Release();
        return itf;
    }

    // As a member it starts before SetUp, once per test; readLine reads the one line the fake
    // prints per call.
    ChildProcess server{{BuiltProgram("plugin/interfaces/marlccd_fake_server")}, ChildOptions::Server()};
    // These stay null until SetUp sets them, which TearDown relies on.
    IGatanCamera* gatan = nullptr;
    IK2Camera* k2 = nullptr;
    MarlCCD32::IGatanCamera* old = nullptr;
};

TEST_F(InterfacesAcrossProcessesTest, PropertiesOfBothGatanCamerasRoundTrip) {
    using LongProperty = std::pair<HRESULT (IGatanCamera::*)(LONG), HRESULT (IGatanCamera::*)(LONG*)>;
    const struct {
        const char* name;
        LongProperty property;
    } longs[] = {{"ImageLeft", {&IGatanCamera::put_ImageLeft, &IGatanCamera::get_ImageLeft}},
                 {"ImageRight", {&IGatanCamera::put_ImageRight, &IGatanCamera::get_ImageRight}},
                 {"ImageTop", {&IGatanCamera::put_ImageTop, &IGatanCamera::get_ImageTop}},
                 {"ImageBottom", {&IGatanCamera::put_ImageBottom, &IGatanCamera::get_ImageBottom}},
                 {"BinningX", {&IGatanCamera::put_BinningX, &IGatanCamera::get_BinningX}},
                 {"BinningY", {&IGatanCamera::put_BinningY, &IGatanCamera::get_BinningY}}};
    // Pre-incrementing gives ImageLeft 100001 up to BinningY 100006. The values are distinct, so a
    // mixed-up dispid shows, and above 32767, so the LONG geometry must carry more than a SHORT.
    LONG value = 100000;
    for (const auto& p : longs) {
        EXPECT_EQ((gatan->*p.property.first)(++value), S_OK);
        // A put line carries the value; a get line carries only the name.
        EXPECT_EQ(server.readLine().value_or(""), "put_" + std::string(p.name) + " " + std::to_string(value));
        LONG back = -1;
        EXPECT_EQ((gatan->*p.property.second)(&back), S_OK);
        EXPECT_EQ(server.readLine().value_or(""), "get_" + std::string(p.name));
        EXPECT_EQ(back, value);
    }
    const struct {
        const char* name;
        HRESULT (IGatanCamera::*put)(FLOAT);
        HRESULT (IGatanCamera::*get)(FLOAT*);
    } floats[] = {{"Exposure", &IGatanCamera::put_Exposure, &IGatanCamera::get_Exposure},
                  {"SlitWidth", &IGatanCamera::put_SlitWidth, &IGatanCamera::get_SlitWidth},
                  {"FrameExposure", &IGatanCamera::put_FrameExposure, &IGatanCamera::get_FrameExposure}};
    for (const auto& p : floats) {
        // 0.125 is exact in binary, so both the printed "0.125" and the float compare are exact.
        EXPECT_EQ((gatan->*p.put)(0.125f), S_OK);
        EXPECT_EQ(server.readLine().value_or(""), "put_" + std::string(p.name) + " 0.125");
        FLOAT back = -1;
        EXPECT_EQ((gatan->*p.get)(&back), S_OK);
        EXPECT_EQ(server.readLine().value_or(""), "get_" + std::string(p.name));
        EXPECT_EQ(back, 0.125f);
    }
    using OldProperty =
        std::pair<HRESULT (MarlCCD32::IGatanCamera::*)(SHORT), HRESULT (MarlCCD32::IGatanCamera::*)(SHORT*)>;
    const OldProperty shorts[] = {
        {&MarlCCD32::IGatanCamera::put_ImageLeft, &MarlCCD32::IGatanCamera::get_ImageLeft},
        {&MarlCCD32::IGatanCamera::put_ImageRight, &MarlCCD32::IGatanCamera::get_ImageRight},
        {&MarlCCD32::IGatanCamera::put_ImageTop, &MarlCCD32::IGatanCamera::get_ImageTop},
        {&MarlCCD32::IGatanCamera::put_ImageBottom, &MarlCCD32::IGatanCamera::get_ImageBottom},
        {&MarlCCD32::IGatanCamera::put_BinningX, &MarlCCD32::IGatanCamera::get_BinningX},
        {&MarlCCD32::IGatanCamera::put_BinningY, &MarlCCD32::IGatanCamera::get_BinningY}};
    // Runs from -31999 to -31994, near the low end of SHORT.
    SHORT small = -32000;
    for (const auto& p : shorts) {
        EXPECT_EQ((old->*p.first)(++small), S_OK);
        // The line is read and dropped to keep the server's output in step with the calls; its
        // text is not checked here.
        server.readLine().value_or("");
        SHORT back = 0;
        EXPECT_EQ((old->*p.second)(&back), S_OK);
        server.readLine().value_or("");
        EXPECT_EQ(back, small);
    }
    FLOAT width = 0;
    EXPECT_EQ(old->put_SlitWidth(20), S_OK);
    EXPECT_EQ(server.readLine().value_or(""), "put_SlitWidth 20");
    EXPECT_EQ(old->get_SlitWidth(&width), S_OK);
    EXPECT_EQ(server.readLine().value_or(""), "get_SlitWidth");
    EXPECT_EQ(width, 20.0f);
}

// The cases run in order and depend on it: the first GrabViewImage comes before StartView and
// expects E_FAIL with the image untouched. The gatan fill values are each method's dispid, except
// Acquire, which uses its argument 3.
TEST_F(InterfacesAcrossProcessesTest, EveryMethodOfTheThreeInterfacesCrossesWithItsArguments) {
    Image image;
    FLOAT result = -1;
    DOUBLE longResult = -1;
    // The -7 presets let an outcome see whether an out parameter was written.
    LONG a = -7, b = -7;
    FLOAT elapsed = -7;
    // The expected lines spell the same path, with its non-ASCII letter, in UTF-8.
    com::Bstr path(u"E:\\stacks\\\u00C5film_0001.mrc");
    com::Bstr script(u"exit(1)");
    // VariantInit leaves it VT_EMPTY, so the check in the loop fires only after a 32-bit
    // acquisition fills it.
    VARIANT made;
    VariantInit(&made);
    const struct {
        const char* expectedLine;
        std::function<HRESULT()> call;
        HRESULT expectedResult;
        std::function<bool()> outcome;
    } cases[] = {
        // IGatanCamera, 64-bit
        {"GrabViewImage no-view", [&] { return gatan->GrabViewImage(image.v.get()); }, E_FAIL,
         [&] { return image.untouched(); }},
        {"AcquireRawImage 4x3", [&] { return gatan->AcquireRawImage(image.v.get()); }, S_OK,
         [&] { return image.filledWith(8); }},
        {"ExecuteScript \"exit(1)\"", [&] { return gatan->ExecuteScript(script.get(), &result); }, S_OK,
         [&] { return result == 7.5f; }},
        {"CenterZLP", [&] { return gatan->CenterZLP(&result); }, S_OK, [&] { return result == 0.0f; }},
        {"StartView 1", [&] { return gatan->StartView(1); }, S_OK, nullptr},
        {"GrabViewImage 4x3", [&] { return gatan->GrabViewImage(image.v.get()); }, S_OK,
         [&] { return image.filledWith(13); }},
        {"StopView", [&] { return gatan->StopView(); }, S_OK, nullptr},
        {"AcquireCountingImage 4x3", [&] { return gatan->AcquireCountingImage(image.v.get()); }, S_OK,
         [&] { return image.filledWith(15); }},
        {"AcquireCentriodImage 4x3", [&] { return gatan->AcquireCentriodImage(image.v.get()); }, S_OK,
         [&] { return image.filledWith(16); }},
        {"Acquire 3 4x3", [&] { return gatan->Acquire(3, image.v.get()); }, S_OK,
         [&] { return image.filledWith(3); }},
        {"DoseFractCount 4x3 \"E:\\stacks\\\xC3\x85"
         "film_0001.mrc\"",
         [&] { return gatan->DoseFractCount(image.v.get(), path.get()); }, S_OK,
         [&] { return image.filledWith(19); }},
        {"DoseFractCentroid 4x3 \"E:\\stacks\\\xC3\x85"
         "film_0001.mrc\"",
         [&] { return gatan->DoseFractCentroid(image.v.get(), path.get()); }, S_OK,
         [&] { return image.filledWith(20); }},
        {"DoseFractCountAsync 4x3 \"\"", [&] { return gatan->DoseFractCountAsync(image.v.get(), nullptr); },
         S_OK, [&] { return image.filledWith(21); }},
        {"DoseFractCentroidAsync 4x3 \"E:\\stacks\\\xC3\x85"
         "film_0001.mrc\"",
         [&] { return gatan->DoseFractCentroidAsync(image.v.get(), path.get()); }, S_OK,
         [&] { return image.filledWith(22); }},
        // IK2Camera
        {"SetReadMode 3", [&] { return k2->SetReadMode(3); }, S_OK, nullptr},
        {"SetHWCorrections 768", [&] { return k2->SetHWCorrections(768); }, S_OK, nullptr},
        {"SetSWCorrections 1", [&] { return k2->SetSWCorrections(1); }, S_OK, nullptr},
        {"SetReadRect 0 4096 16 2064", [&] { return k2->SetReadRect(0, 4096, 16, 2064); }, S_OK, nullptr},
        {"SetBinning 2 1", [&] { return k2->SetBinning(2, 1); }, S_OK, nullptr},
        {"GetNextFrame", [&] { return k2->GetNextFrame(&a, &elapsed); }, S_OK,
         [&] { return a == -7 && elapsed == -7.0f; }},
        {"AcquireImage 0.5", [&] { return k2->AcquireImage(0.5f, &a); }, S_OK, [&] { return a == 1; }},
        {"AcquireStack 2 0.25",
         [&] {
             // a is still 1 from AcquireImage, so it is reset to prove that AcquireStack writes
             // it. The two GetNextFrame calls after it expect 0, then 1, with elapsed 0.25, while
             // the one before it left a and elapsed at -7.
             a = 0;
             return k2->AcquireStack(2.0f, 0.25f, &a);
         },
         S_OK, [&] { return a == 1; }},
        {"GetNextFrame", [&] { return k2->GetNextFrame(&a, &elapsed); }, S_OK,
         [&] { return a == 0 && elapsed == 0.25f; }},
        {"GetNextFrame", [&] { return k2->GetNextFrame(&a, &elapsed); }, S_OK,
         [&] { return a == 1 && elapsed == 0.25f; }},
        {"GrabView 4x3", [&] { return k2->GrabView(image.v.get()); }, S_OK,
         [&] { return image.filledWith(22); }},
        {"StartView 0.1",
         [&] {
             // a is 1 from the last GetNextFrame; the GrabView just before, without a view,
             // expects 22 because the image still holds DoseFractCentroidAsync's fill, and the one
             // after expects 9.
             a = 0;
             return k2->StartView(0.1f, &a);
         },
         S_OK, [&] { return a == 1; }},
        {"GrabView 4x3", [&] { return k2->GrabView(image.v.get()); }, S_OK,
         [&] { return image.filledWith(9); }},
        {"StopView", [&] { return k2->StopView(); }, S_OK, nullptr},
        {"GetGainReference",
         [&] {
             // a is 1 from StartView, so it is reset first.
             a = 0;
             return k2->GetGainReference(&a);
         },
         S_OK, [&] { return a == 1; }},
        {"GetReadout", [&] { return k2->GetReadout(&a, &b); }, S_OK, [&] { return a == 3838 && b == 3710; }},
        {"GetDefectLocations", [&] { return k2->GetDefectLocations(&a); }, S_OK, [&] { return a == 3; }},
        // IGatanCamera, 32-bit: acquisitions hand over new arrays of the read area
        {"put_ImageLeft 10", [&] { return old->put_ImageLeft(10); }, S_OK, nullptr},
        {"put_ImageRight 266", [&] { return old->put_ImageRight(266); }, S_OK, nullptr},
        {"put_ImageTop 20", [&] { return old->put_ImageTop(20); }, S_OK, nullptr},
        {"put_ImageBottom 148", [&] { return old->put_ImageBottom(148); }, S_OK, nullptr},
        {"put_Exposure 1.5", [&] { return old->put_Exposure(1.5f); }, S_OK, nullptr},
        {"get_Exposure", [&] { return old->get_Exposure(&result); }, S_OK, [&] { return result == 1.5f; }},
        {"AcquireImage", [&] { return old->AcquireImage(&made); }, S_OK, nullptr},
        {"AcquireRawImage", [&] { return old->AcquireRawImage(&made); }, S_OK, nullptr},
        {"AcquireDarkImage", [&] { return old->AcquireDarkImage(&made); }, S_OK, nullptr},
        {"AcquireDarkSubtracted", [&] { return old->AcquireDarkSubtracted(&made); }, S_OK, nullptr},
        {"ExecuteScript \"exit(1)\"", [&] { return old->ExecuteScript(script.get(), &longResult); }, S_OK,
         [&] { return longResult == 1023.9; }},
        {"CenterZLP", [&] { return old->CenterZLP(&result); }, S_OK, [&] { return result == 0.0f; }},
    };
    // For each case: its HRESULT, exactly one server line, its outcome if any, then any array that
    // was handed over. The 32-bit geometry above gives 266 - 10 = 256 columns and 148 - 20 = 128
    // rows.
    for (const auto& c : cases) {
        const std::string label = c.expectedLine;
        // The label names the failing case.
        EXPECT_EQ(c.call(), c.expectedResult) << label;
        EXPECT_EQ(server.readLine().value_or(""), c.expectedLine);
        if (c.outcome) {
            EXPECT_TRUE(c.outcome()) << label;
        }
        if (made.vt != VT_EMPTY) {
            // Each 32-bit acquisition returns its own new 256 x 128 array, which the caller frees.
            LONG width = 0, height = 0;
            EXPECT_EQ(made.vt, VT_ARRAY | VT_R4) << label;
            // With lower bounds of 0, the upper bounds are the counts minus one, hence the +1
            // below.
            SafeArrayGetUBound(made.parray, 1, &width);
            SafeArrayGetUBound(made.parray, 2, &height);
            EXPECT_EQ(width + 1, 256) << label;
            EXPECT_EQ(height + 1, 128) << label;
            // This frees the array and resets it to VT_EMPTY, so the next case starts clean.
            VariantClear(&made);
        }
    }
}

// Dispid 4 is ImageBottom in the geometry table. The test expects the VT_I2 77 to reach the LONG
// property and be logged as 77.
TEST_F(InterfacesAcrossProcessesTest, DispatchPutOfDispid4SetsImageBottomInTheServer) {
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(gatan->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = 77;
    // A property put through Invoke passes its one argument as the named DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(server.readLine().value_or(""), "put_ImageBottom 77");
    dispatch->Release();
}

TEST_F(InterfacesAcrossProcessesTest, KilledHostGivesDisconnectedToEveryInterface) {
    // After the kill, calls through existing proxies are expected to return RPC_E_DISCONNECTED and
    // leave out parameters alone, so success stays 5.
    server.kill();
    LONG success = 5;
    EXPECT_EQ(k2->AcquireImage(1.0f, &success), RPC_E_DISCONNECTED);
    EXPECT_EQ(success, 5);
    EXPECT_EQ(gatan->put_Exposure(1.0f), RPC_E_DISCONNECTED);
    // With a null out pointer, the test expects E_POINTER rather than a disconnection.
    EXPECT_EQ(old->CenterZLP(nullptr), E_POINTER);
    // New creation then fails; the direct CoCreateInstance below is expected to give
    // REGDB_E_CLASSNOTREG, while the ProgID lookup result is ignored.
    IK2Camera* again = create<IK2Camera>(kProgIdK2Camera, IID_IK2Camera);
    EXPECT_EQ(again, nullptr);
    CLSID clsid;
    CLSIDFromProgID(kProgIdK2Camera, &clsid);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
