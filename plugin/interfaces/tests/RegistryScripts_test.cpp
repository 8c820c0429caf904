/*
 * Exercises the registry scripts that register and unregister the camera classes. Scripts 101 to
 * 103 are applied with the module path substituted, and the tests then check the exact set of
 * machine keys, selected values and ProgID resolution. They also cover per-user registration and
 * the older build's single script. Removal runs in the reverse order of application, and each test
 * checks what is left once the scripts are removed.
 */
#include "plugin/interfaces/RegistryScripts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/Runtime.h"
#include "plugin/interfaces/MarlCCDLib.h"

namespace {

using com::registry::Part;

// Path substituted into the scripts; it must come back verbatim as the InprocServer32 default
// value.
const char kModule[] = "/opt/marlccd/libMarlCCD.so";

// ASSERT_EQ in a void helper aborts only this helper, so the calling test keeps running after a
// failed script. The scripts are applied in number order.
void registerAll() {
    const auto replacements = marlccd::registryReplacements(kModule);
    ASSERT_EQ(com::applyRegistryScript(marlccd::registryScript101(), replacements), S_OK);
    ASSERT_EQ(com::applyRegistryScript(marlccd::registryScript102(), replacements), S_OK);
    ASSERT_EQ(com::applyRegistryScript(marlccd::registryScript103(), replacements), S_OK);
}

// Removes the scripts in the reverse order of registerAll, from 103 down to 101.
void unregisterAll() {
    const auto replacements = marlccd::registryReplacements(kModule);
    ASSERT_EQ(com::removeRegistryScript(marlccd::registryScript103(), replacements), S_OK);
    ASSERT_EQ(com::removeRegistryScript(marlccd::registryScript102(), replacements), S_OK);
    ASSERT_EQ(com::removeRegistryScript(marlccd::registryScript101(), replacements), S_OK);
}

// The expected keys are four AppID and CLSID entries, six per class identifier and five per
// ProgID, 4 + 12 + 10 = 26 keys in all.
TEST(RegistryScriptsTest, RegisterWritesExactlyTheScriptsKeysAndUnregisterKeepsTheRoots) {
    registerAll();
    std::vector<std::string> expected = {"AppID", "AppID\\{A9243C66-1209-4B3F-8E07-F7FF47406251}",
                                         "AppID\\MarlCCD.DLL", "CLSID"};
    for (const char* clsid :
         {"{E52868EE-239A-427A-839C-03B444414F40}", "{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}"}) {
        for (const char* key : {"", "\\InprocServer32", "\\ProgID", "\\Programmable", "\\TypeLib",
                                "\\VersionIndependentProgID"}) {
            expected.push_back(std::string("CLSID\\") + clsid + key);
        }
    }
    for (const char* progId : {"MarlCCD.GatanCamera", "MarlCCD.K2Camera"}) {
        for (const char* key : {"", "\\CLSID", "\\CurVer", ".1", ".1\\CLSID"})
            expected.push_back(std::string(progId) + key);
    }
    // Keys are lower-cased and sorted before the comparison, so neither their case nor the order
    // the registry returns them in matters.
    auto sortedLower = [](std::vector<std::string> keys) {
        for (auto& k : keys) std::transform(k.begin(), k.end(), k.begin(), ::tolower);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    EXPECT_EQ(sortedLower(com::registry::keys(Part::Machine)), sortedLower(expected));

    const struct {
        const char* key;
        const char* name;
        const char* value;
    } values[] = {
        {"AppID\\{A9243C66-1209-4B3F-8E07-F7FF47406251}", "", "MarlCCD"},
        {"AppID\\MarlCCD.DLL", "AppID", "{A9243C66-1209-4B3F-8E07-F7FF47406251}"},
        {"MarlCCD.K2Camera", "", "K2Camera Class"},
        {"MarlCCD.K2Camera\\CurVer", "", "MarlCCD.K2Camera.1"},
        {"MarlCCD.GatanCamera.1\\CLSID", "", "{E52868EE-239A-427A-839C-03B444414F40}"},
        {"CLSID\\{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}", "", "K2Camera Class"},
        {"CLSID\\{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}\\InprocServer32", "", kModule},
        {"CLSID\\{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}\\InprocServer32", "ThreadingModel", "Both"},
        {"CLSID\\{E52868EE-239A-427A-839C-03B444414F40}\\TypeLib", "",
         "{68F5D35F-970A-4AC9-9D9F-7FC7B0DB9BFD}"},
        {"CLSID\\{E52868EE-239A-427A-839C-03B444414F40}\\VersionIndependentProgID", "",
         "MarlCCD.GatanCamera"},
    };
    // An empty name reads the key's default value.
    for (const auto& v : values)
        EXPECT_EQ(com::registry::value(v.key, v.name), v.value) << v.key << " " << v.name;

    // CLSIDFromProgID must resolve both the version-independent and the versioned ProgID to the
    // class identifiers the headers declare.
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(kProgIdK2Camera, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_K2Camera);
    ASSERT_EQ(CLSIDFromProgID(u"MarlCCD.GatanCamera.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GatanCamera);

    unregisterAll();
    // Once the scripts are removed, only the AppID and CLSID root keys remain.
    EXPECT_EQ(sortedLower(com::registry::keys(Part::Machine)), (std::vector<std::string>{"appid", "clsid"}));
}

// With per-user registration on, the machine part stays empty, yet value() without a part still
// finds the class key. The flag is reset before the last check, so that check runs with the
// default setting.
TEST(RegistryScriptsTest, PerUserRegistrationWritesOnlyTheUserPart) {
    com::registry::setPerUserRegistration(true);
    registerAll();
    EXPECT_TRUE(com::registry::keys(Part::Machine).empty());
    EXPECT_EQ(com::registry::value("MarlCCD.K2Camera\\CLSID"), "{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}");
    unregisterAll();
    com::registry::setPerUserRegistration(false);
    EXPECT_FALSE(com::registry::keyExists("MarlCCD.K2Camera"));
}

// The 32-bit build's script registers one class with threading model Apartment, unlike the K2
// class's Both above. It points at its own type library and writes no AppID key. The final
// comparison is exact, without lower-casing, and expects only the CLSID root.
TEST(RegistryScriptsTest, OlderBuildRegistersItsGatanCameraAsApartment) {
    const auto replacements = marlccd::registryReplacements(kModule);
    ASSERT_EQ(com::applyRegistryScript(marlccd::registryScript32_101(), replacements), S_OK);
    EXPECT_EQ(com::registry::value("CLSID\\{3ABE797D-ADA8-4BF0-9682-A7C2DBFDBC81}\\InprocServer32",
                                   "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(com::registry::value("CLSID\\{3ABE797D-ADA8-4BF0-9682-A7C2DBFDBC81}\\TypeLib"),
              "{FD4A64F9-2A28-4FCD-9A62-C3A2B5B4B549}");
    EXPECT_FALSE(com::registry::keyExists("AppID"));
    ASSERT_EQ(com::removeRegistryScript(marlccd::registryScript32_101(), replacements), S_OK);
    EXPECT_EQ(com::registry::keys(Part::Machine), std::vector<std::string>{"CLSID"});
}

}  // namespace
