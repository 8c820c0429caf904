/*
 * Checks that the three camera interfaces keep their binary and automation layout: the vtable
 * slots of chosen members, the member count of each table, the string form of each interface and
 * class identifier, name-to-DISPID lookup through GetIDsOfNames, and a property round trip through
 * Invoke. The fake cameras from the helpers stand in for real objects. Each test creates its own
 * fakes and releases them at the end.
 */
#include <gtest/gtest.h>

#include "helpers/FakeCameras.h"
#include "testsupport/VtableSlot.h"

namespace {

using testing_support::vtableSlot;

// Slots 0 to 2 belong to IUnknown and 3 to 6 to IDispatch, so each interface's first member sits
// at 7, as IDispatch::Invoke at 6 shows. Get and put of a property take adjacent slots: the four
// 64-bit ImageLeft to ImageBottom pairs fill 7 to 14, which puts put_ImageBottom at 14.
TEST(InterfacesTest, VirtualTablesFollowTheInterfaceTables) {
    const struct {
        const char* member;
        int slot;
        int expected;
    } cases[] = {
        {"IGatanCamera::get_ImageLeft", vtableSlot(&IGatanCamera::get_ImageLeft), 7},
        {"IGatanCamera::put_ImageBottom", vtableSlot(&IGatanCamera::put_ImageBottom), 14},
        {"IGatanCamera::put_Exposure", vtableSlot(&IGatanCamera::put_Exposure), 20},
        {"IGatanCamera::AcquireRawImage", vtableSlot(&IGatanCamera::AcquireRawImage), 21},
        {"IGatanCamera::ExecuteScript", vtableSlot(&IGatanCamera::ExecuteScript), 24},
        {"IGatanCamera::StopView", vtableSlot(&IGatanCamera::StopView), 28},
        {"IGatanCamera::AcquireCentriodImage", vtableSlot(&IGatanCamera::AcquireCentriodImage), 30},
        {"IGatanCamera::put_FrameExposure", vtableSlot(&IGatanCamera::put_FrameExposure), 33},
        {"IGatanCamera::DoseFractCentroidAsync", vtableSlot(&IGatanCamera::DoseFractCentroidAsync), 37},
        {"IK2Camera::SetReadMode", vtableSlot(&IK2Camera::SetReadMode), 7},
        {"IK2Camera::AcquireImage", vtableSlot(&IK2Camera::AcquireImage), 12},
        {"IK2Camera::GrabView", vtableSlot(&IK2Camera::GrabView), 15},
        {"IK2Camera::GetDefectLocations", vtableSlot(&IK2Camera::GetDefectLocations), 20},
        {"32-bit get_ImageLeft", vtableSlot(&MarlCCD32::IGatanCamera::get_ImageLeft), 7},
        {"32-bit AcquireImage", vtableSlot(&MarlCCD32::IGatanCamera::AcquireImage), 21},
        {"32-bit put_SlitWidth", vtableSlot(&MarlCCD32::IGatanCamera::put_SlitWidth), 26},
        {"32-bit CenterZLP", vtableSlot(&MarlCCD32::IGatanCamera::CenterZLP), 28},
        {"IDispatch::Invoke", vtableSlot(&IK2Camera::Invoke), 6},
    };
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.member;
    // The counts agree with the slot ranges checked above: 31 members fill slots 7 to 37, 14 fill
    // 7 to 20, and 22 fill 7 to 28.
    EXPECT_EQ(std::size(IGatanCameraTable::members), 31u);
    EXPECT_EQ(std::size(IK2CameraTable::members), 14u);
    EXPECT_EQ(std::size(MarlCCD32::IGatanCameraTable::members), 22u);
}

// Compares the braces string form of every interface and class identifier of both builds with a
// fixed literal, so any edited identifier fails here.
TEST(InterfacesTest, IdentifiersAreTheLibrarysOwn) {
    EXPECT_EQ(com::toString(IID_IGatanCamera), "{9A3A8438-F0E6-4EC0-A24D-0AC7369905C6}");
    EXPECT_EQ(com::toString(IID_IK2Camera), "{22C0E60B-C832-4915-A164-65E0BED51170}");
    EXPECT_EQ(com::toString(MarlCCD32::IID_IGatanCamera), "{DBB33D5E-FA8C-40C8-AF73-EB218BA2BF94}");
    EXPECT_EQ(com::toString(CLSID_GatanCamera), "{E52868EE-239A-427A-839C-03B444414F40}");
    EXPECT_EQ(com::toString(CLSID_K2Camera), "{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}");
    EXPECT_EQ(com::toString(MarlCCD32::CLSID_GatanCamera), "{3ABE797D-ADA8-4BF0-9682-A7C2DBFDBC81}");
}

// Every name of a table maps to its DISPID, in any case; get and put share one.
template <class Object>
void expectEveryNameGivesItsDispid(Object* object) {
    // Casting null to Object* only picks the comMembers overload for that interface; the member
    // table is read without touching the object.
    for (const auto& member : comMembers(static_cast<decltype(object)>(nullptr))) {
        std::u16string name = com::toUtf16(member.name);
        // Upper-casing every name checks that the lookup ignores case; the names are ASCII, so
        // toupper on each unit is enough.
        for (auto& c : name) c = static_cast<char16_t>(std::toupper(c));
        LPOLESTR names[] = {name.data()};
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << member.name;
        EXPECT_EQ(id, member.dispid) << member.name;
    }
}

// Near-miss names are probed beside the real ones: AcquireCentriodImage is found at 16 as spelled,
// while AcquireCentroidImage and the short ImageBot give DISP_E_UNKNOWNNAME and leave
// DISPID_UNKNOWN in the id.
TEST(InterfacesTest, GetIDsOfNamesKnowsTheTableNamesAndOnlyThem) {
    auto* gatan = new FakeGatanCamera;
    auto* k2 = new FakeK2Camera;
    auto* old = new FakeGatanCamera32;
    expectEveryNameGivesItsDispid<IGatanCamera>(gatan);
    expectEveryNameGivesItsDispid<IK2Camera>(k2);
    expectEveryNameGivesItsDispid<MarlCCD32::IGatanCamera>(old);
    const struct {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"AcquireCentriodImage", 16},
                 {u"AcquireCentroidImage", DISPID_UNKNOWN},
                 {u"ImageBottom", 4},
                 {u"ImageBot", DISPID_UNKNOWN},
                 {u"DoseFractCentroidAsync", 22}};
    for (const auto& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        EXPECT_EQ(gatan->GetIDsOfNames(IID_NULL, names, 1, 0, &id),
                  c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
        EXPECT_EQ(id, c.id);
    }
    gatan->Release();
    k2->Release();
    old->Release();
}

// An IDispatch property put needs the single named argument DISPID_PROPERTYPUT, so DISPPARAMS is
// {args, named ids, 1 argument, 1 named}. The stored value is then read back both through the
// vtable getter and through a DISPATCH_PROPERTYGET Invoke, which must return VT_I4 512.
TEST(InterfacesTest, InvokeDispid4AsPropertyPutSetsImageBottom) {
    auto* gatan = new FakeGatanCamera;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 512;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    EXPECT_EQ(gatan->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
    LONG bottom = 0;
    EXPECT_EQ(gatan->get_ImageBottom(&bottom), S_OK);
    EXPECT_EQ(bottom, 512);
    com::Variant result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(gatan->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result->vt, VT_I4);
    EXPECT_EQ(result->lVal, 512);
    gatan->Release();
}

}  // namespace
