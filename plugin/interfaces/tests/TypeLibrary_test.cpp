/*
 * Checks the fixed facts the type library descriptions carry against the interface tables. Each
 * interface's member count must equal its table's entry count, and the interfaces appear in a
 * fixed order with their IIDs. Help strings take the form kind plus name. Both libraries share
 * version, locale and help string, but they differ in name and in how many classes they hold.
 */
#include "plugin/interfaces/TypeLibrary.h"

#include <gtest/gtest.h>

#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/interfaces/IK2Camera.h"

namespace {

// Interfaces are found by exact, case-sensitive name, and a missing interface stops the test. The
// 32-bit library's interface is therefore also looked up as IGatanCamera.
TEST(TypeLibraryFactsTest, InterfacesCountTheMembersOfTheirTables) {
    struct Case {
        const marlccd::TypeLibraryFacts& library;
        const char* name;
        std::size_t tableEntries;
    };
    for (const Case& c :
         {Case{marlccd::TypeLibrary64(), "IGatanCamera", std::size(IGatanCameraTable::members)},
          Case{marlccd::TypeLibrary64(), "IK2Camera", std::size(IK2CameraTable::members)},
          Case{marlccd::TypeLibrary32(), "IGatanCamera", std::size(MarlCCD32::IGatanCameraTable::members)}}) {
        const auto& interfaces = c.library.interfaces;
        const auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                        [&](const auto& itf) { return std::string(itf.name) == c.name; });
        ASSERT_NE(found, interfaces.end()) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(found->members), c.tableEntries)
            << c.library.name << " " << c.name;
    }
    // The 64-bit library lists IGatanCamera at index 0 and IK2Camera at 1; the 32-bit library has
    // its IGatanCamera at 0.
    EXPECT_EQ(marlccd::TypeLibrary64().interfaces[0].iid, IID_IGatanCamera);
    EXPECT_EQ(marlccd::TypeLibrary64().interfaces[1].iid, IID_IK2Camera);
    EXPECT_EQ(marlccd::TypeLibrary32().interfaces[0].iid, MarlCCD32::IID_IGatanCamera);
}

// The flag picks "property" or "method". The help text can differ from the member name: the 64-bit
// ImageBottom gives "property ImageBot", while the 32-bit one keeps the full name.
TEST(TypeLibraryFactsTest, HelpStringsNameTheMemberAndItsKind) {
    EXPECT_EQ(marlccd::MemberHelpString(marlccd::TypeLibrary64(), "ImageLeft", true), "property ImageLeft");
    EXPECT_EQ(marlccd::MemberHelpString(marlccd::TypeLibrary64(), "StartView", false), "method StartView");
    EXPECT_EQ(marlccd::MemberHelpString(marlccd::TypeLibrary64(), "ImageBottom", true), "property ImageBot");
    EXPECT_EQ(marlccd::MemberHelpString(marlccd::TypeLibrary32(), "ImageBottom", true),
              "property ImageBottom");
}

TEST(TypeLibraryFactsTest, LibrariesCarryTheirNamesVersionsAndLocale) {
    const auto& library64 = marlccd::TypeLibrary64();
    const auto& library32 = marlccd::TypeLibrary32();
    EXPECT_STREQ(library64.name, "MarlCCDLib");
    // The two library names differ only in case and are compared exactly.
    EXPECT_STREQ(library32.name, "MARLCCDLib");
    for (const auto* library : {&library64, &library32}) {
        EXPECT_EQ(library->major, 1);
        EXPECT_EQ(library->minor, 0);
        EXPECT_EQ(library->locale, 1033u);
        EXPECT_STREQ(library->helpString, "MarlCCD 1.0 Type Library");
    }
    // The 64-bit library carries two classes, the 32-bit library one.
    EXPECT_EQ(library64.coclasses.size(), 2u);
    EXPECT_EQ(library32.coclasses.size(), 1u);
}

}  // namespace
