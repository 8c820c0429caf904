/*
 * Checks registration scripts and the text-file hive behind them. applyRegistryScript writes the
 * keys with %MODULE% filled in, and removeRegistryScript takes them away again. Lookups ignore
 * case, and a per-user part overrides the machine part. Hive text must round-trip, and a malformed
 * machine file makes edit fail without touching the file.
 */
#include "platform/com/Registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/RegistryScript.h"
#include "platform/com/Runtime.h"

namespace {

using com::ScriptKey;
using com::registry::Part;

// A ProgID key that points to the class id, and the class key under CLSID. CLSID is marked
// noRemove so removal keeps the shared root. The class key and Programmable are forceRemove, so
// anything already below them is cleared when they are written.
const std::vector<ScriptKey> kScript = {
    ScriptKey("Test.Thing.1")
        .withValue("Thing Class")
        .withKeys({
            ScriptKey("CLSID").withValue("{00000000-0000-0000-0000-0000000000AA}"),
        }),
    ScriptKey("CLSID").noRemove().withKeys({
        ScriptKey("{00000000-0000-0000-0000-0000000000AA}")
            .forceRemove()
            .withValue("Thing Class")
            .withKeys({
                ScriptKey("ProgID").withValue("Test.Thing.1"),
                ScriptKey("Programmable").forceRemove(),
                ScriptKey("InprocServer32").withValue("%MODULE%").withNamedValue("ThreadingModel", "Both"),
            }),
    }),
};

TEST(RegistryTest, RegisterThenUnregisterLeavesOnlyTheRootKeys) {
    ASSERT_EQ(com::applyRegistryScript(kScript, {{"MODULE", "/opt/lib/libThing.so"}}), S_OK);
    const std::vector<std::string> registered = {
        "CLSID",
        "CLSID\\{00000000-0000-0000-0000-0000000000AA}",
        "CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32",
        "CLSID\\{00000000-0000-0000-0000-0000000000AA}\\ProgID",
        "CLSID\\{00000000-0000-0000-0000-0000000000AA}\\Programmable",
        "Test.Thing.1",
        "Test.Thing.1\\CLSID"};
    // keys must list every key path of the machine part in exactly this sorted order, parents
    // before children.
    EXPECT_EQ(com::registry::keys(Part::Machine), registered);
    // The lowercase "clsid" and "aa" still find the key, because path lookup ignores case; the
    // value comes from the %MODULE% substitution.
    EXPECT_EQ(com::registry::value("clsid\\{00000000-0000-0000-0000-0000000000aa}\\InprocServer32"),
              "/opt/lib/libThing.so");
    EXPECT_EQ(com::registry::value("CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32",
                                   "ThreadingModel"),
              "Both");
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Test.Thing.1", &clsid), S_OK);
    EXPECT_EQ(clsid.Data4[7], 0xAA);
    // An unregistered ProgID gives CO_E_CLASSSTRING, not a zero CLSID.
    EXPECT_EQ(CLSIDFromProgID(u"Test.Nothing", &clsid), CO_E_CLASSSTRING);

    ASSERT_EQ(com::removeRegistryScript(kScript, {{"MODULE", "/opt/lib/libThing.so"}}), S_OK);
    // Only the noRemove root is left, and it is now empty.
    EXPECT_EQ(com::registry::keys(Part::Machine), std::vector<std::string>{"CLSID"});
}

TEST(RegistryTest, ForceRemoveClearsWhatAnEarlierRegistrationLeftBelowTheClassKey) {
    ASSERT_EQ(com::registry::edit(
                  Part::Machine,
                  [](com::registry::Hive& hive) {
                      // Simulates leftovers: a stray subkey under this class's key and a second
                      // class that the script does not mention.
                      hive.setValue("CLSID\\{00000000-0000-0000-0000-0000000000AA}\\Stale", "", "x");
                      hive.setValue("CLSID\\{00000000-0000-0000-0000-0000000000BB}", "", "other class");
                      return true;
                  }),
              S_OK);
    ASSERT_EQ(com::applyRegistryScript(kScript, {{"MODULE", "m"}}), S_OK);
    // Writing the forceRemove class key dropped the stray Stale subkey.
    EXPECT_FALSE(com::registry::keyExists("CLSID\\{00000000-0000-0000-0000-0000000000AA}\\Stale"));
    ASSERT_EQ(com::removeRegistryScript(kScript, {{"MODULE", "m"}}), S_OK);
    // Removal deletes only what the script names, so the other class under the kept CLSID root
    // survives.
    EXPECT_EQ(com::registry::value("CLSID\\{00000000-0000-0000-0000-0000000000BB}"), "other class");
}

TEST(RegistryTest, PerUserRegistrationOverridesTheMachinePart) {
    ASSERT_EQ(com::applyRegistryScript(kScript, {{"MODULE", "/machine/lib.so"}}), S_OK);
    com::registry::setPerUserRegistration(true);
    // The same script now goes to the user part, so both parts hold the class with different
    // module paths.
    ASSERT_EQ(com::applyRegistryScript(kScript, {{"MODULE", "/user/lib.so"}}), S_OK);
    com::registry::setPerUserRegistration(false);
    // With per-user mode off again, a lookup still prefers the user part's value.
    EXPECT_EQ(com::registry::value("CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32"),
              "/user/lib.so");
    // The user part holds the same seven keys as the machine part.
    EXPECT_EQ(com::registry::keys(Part::User).size(), 7u);
    com::registry::setPerUserRegistration(true);
    ASSERT_EQ(com::removeRegistryScript(kScript, {{"MODULE", "/user/lib.so"}}), S_OK);
    com::registry::setPerUserRegistration(false);
    // Once the user keys are removed, the machine value shows through again.
    EXPECT_EQ(com::registry::value("CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32"),
              "/machine/lib.so");
}

TEST(RegistryTest, TextRoundTripsQuotesBackslashesAndNewlines) {
    com::registry::Hive hive;
    hive.setValue("A\\B", "", "C:\\dir \"x\"\nnext");
    hive.setValue("A\\B", "Name \"q\"", "");
    hive.createKey("Empty");
    // Parsing the printed text must give back the same text, including escaped quotes,
    // backslashes, a newline, a quoted value name and an empty key.
    const auto back = com::registry::Hive::parse(hive.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), hive.text());
    EXPECT_EQ(back->value("a\\b", ""), "C:\\dir \"x\"\nnext");
    EXPECT_TRUE(back->hasKey("empty"));
}

TEST(RegistryTest, MalformedFilesAreRefusedNotOverwritten) {
    // Each string breaks one rule of the format: a value outside a key, an unquoted value, an
    // unclosed bracket, an unterminated string, an empty path segment, a missing equals sign,
    // trailing junk, or an unknown escape.
    for (const char* bad : {"@=\"x\"\n", "[A]\n@=x\n", "[A\n", "[A]\n\"n\"=\"unterminated\n", "[A\\\\B]\n",
                            "[A]\n\"n\"\"v\"\n", "[A]\n@=\"x\"junk\n", "[A]\n@=\"bad \\q escape\"\n"}) {
        EXPECT_FALSE(com::registry::Hive::parse(bad)) << bad;
    }
    const auto file = com::registry::folder() / "machine.reg";
    std::filesystem::create_directories(com::registry::folder());
    std::ofstream(file) << "[A]\ngarbage\n";
    // Even an edit that changes nothing fails with REGDB_E_READREGDB when the existing file cannot
    // be parsed.
    EXPECT_EQ(com::registry::edit(Part::Machine, [](com::registry::Hive&) { return true; }),
              REGDB_E_READREGDB);
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    // The first line is still the original text, which shows the bad file was not rewritten.
    EXPECT_EQ(first, "[A]");
}

}  // namespace
