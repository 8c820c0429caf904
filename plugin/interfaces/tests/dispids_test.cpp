// The dispatch identifiers that automation clients rely on, written out name by name for each of the
// three interfaces and asked of the objects through IDispatch::GetIDsOfNames.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "helpers/FakeCameras.h"

namespace {

// One automation name and the DISPID that GetIDsOfNames must return for it. The name is passed as
// written, without any change of case.
struct NamedDispid {
    const char16_t* name;
    DISPID id;
};

// IGatanCamera of the 64-bit build; a property's get and put share one identifier.
constexpr NamedDispid kGatanCamera[] = {
    {u"ImageLeft", 1},
    {u"ImageRight", 2},
    {u"ImageTop", 3},
    {u"ImageBottom", 4},
    {u"BinningX", 5},
    {u"BinningY", 6},
    {u"Exposure", 7},
    {u"AcquireRawImage", 8},
    {u"SlitWidth", 9},
    {u"ExecuteScript", 10},
    {u"CenterZLP", 11},
    {u"StartView", 12},
    {u"GrabViewImage", 13},
    {u"StopView", 14},
    {u"AcquireCountingImage", 15},
    {u"AcquireCentriodImage", 16},
    {u"Acquire", 17},
    {u"FrameExposure", 18},
    {u"DoseFractCount", 19},
    {u"DoseFractCentroid", 20},
    {u"DoseFractCountAsync", 21},
    {u"DoseFractCentroidAsync", 22},
};

// IK2Camera has methods only, so its 14 names map one to one onto its 14 table members.
constexpr NamedDispid kK2Camera[] = {
    {u"SetReadMode", 1}, {u"SetHWCorrections", 2},    {u"SetSWCorrections", 3}, {u"SetReadRect", 4},
    {u"SetBinning", 5},  {u"AcquireImage", 6},        {u"AcquireStack", 7},     {u"StartView", 8},
    {u"GrabView", 9},    {u"StopView", 10},           {u"GetNextFrame", 11},    {u"GetGainReference", 12},
    {u"GetReadout", 13}, {u"GetDefectLocations", 14},
};

// IGatanCamera of the 32-bit build.
constexpr NamedDispid kGatanCamera32[] = {
    {u"ImageLeft", 1},
    {u"ImageRight", 2},
    {u"ImageTop", 3},
    {u"ImageBottom", 4},
    {u"BinningX", 5},
    {u"BinningY", 6},
    {u"Exposure", 7},
    {u"AcquireImage", 8},
    {u"AcquireRawImage", 9},
    {u"AcquireDarkImage", 10},
    {u"AcquireDarkSubtracted", 11},
    {u"SlitWidth", 12},
    {u"ExecuteScript", 13},
    {u"CenterZLP", 14},
};

// The order here must match the objects array in the test, the names in InterfaceName and the
// parameters 0 to 2.
const std::span<const NamedDispid> kTables[] = {kGatanCamera, kK2Camera, kGatanCamera32};

// The object's IDispatch, from QueryInterface as an automation client gets it.
IDispatch* DispatchOf(IUnknown* object) {
    // dispatch starts out null, so if QueryInterface fails without writing it, the caller's
    // ASSERT_NE catches the null pointer.
    void* dispatch = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    return static_cast<IDispatch*>(dispatch);
}

// Copies each UTF-16 unit into a char, which keeps the ASCII names readable in failure messages.
std::string Narrow(std::u16string_view name) {
    return {name.begin(), name.end()};
}

class DispidTableTest : public ::testing::TestWithParam<int> {};

// Names shared between tables are skipped in the second pass. For IK2Camera, StartView (8 here, 12
// in IGatanCamera) is checked only against its own id, while ImageLeft from IGatanCamera must give
// DISP_E_UNKNOWNNAME and DISPID_UNKNOWN.
TEST_P(DispidTableTest, EveryNameGivesItsDispidAndNamesOfTheOtherInterfacesAreUnknown) {
    // All three objects are created on every run, so one index selects both the table and its
    // object. Each object is released at the end.
    IUnknown* objects[] = {new FakeGatanCamera, new FakeK2Camera, new FakeGatanCamera32};
    const int which = GetParam();
    const std::span<const NamedDispid> table = kTables[which];
    IDispatch* dispatch = DispatchOf(objects[which]);
    ASSERT_NE(dispatch, nullptr);

    for (const NamedDispid& member : table) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(member.name)};
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK)
            << Narrow(member.name);
        EXPECT_EQ(id, member.id) << Narrow(member.name);
    }
    // The own table is walked here too, but each of its names matches itself and is skipped.
    for (const auto& other : kTables) {
        for (const NamedDispid& member : other) {
            const std::u16string_view name(member.name);
            if (std::any_of(table.begin(), table.end(),
                            [&](const NamedDispid& own) { return name == own.name; })) {
                continue;
            }
            LPOLESTR names[] = {const_cast<LPOLESTR>(member.name)};
            DISPID id = 0;
            EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id),
                      DISP_E_UNKNOWNNAME)
                << Narrow(member.name);
            EXPECT_EQ(id, DISPID_UNKNOWN) << Narrow(member.name);
        }
    }

    // Releases the reference QueryInterface added, then releases each object once.
    dispatch->Release();
    for (IUnknown* object : objects) object->Release();
}

// Turns the parameter into the test-name suffix.
std::string InterfaceName(const ::testing::TestParamInfo<int>& info) {
    const char* names[] = {"IGatanCamera", "IK2Camera", "IGatanCamera32"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(ThreeInterfaces, DispidTableTest, ::testing::Values(0, 1, 2), InterfaceName);

}  // namespace
