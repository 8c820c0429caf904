/*
 * Tests the plug-in's layer over the host table against a fake host that knows two prototypes and
 * counts references in a global. SetUp links the fake table and TearDown unlinks it. The tests
 * check that returned objects are released once, that host errors and unknown prototypes both
 * surface as dm::HostError, that the version and the error channel come from the linked table, and
 * that a short table is refused.
 */
#include "platform/dm/Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// A host of two functions and objects that count their references.
int references = 0;
std::string reported;

DmObject currentCamera(DmError*) {
    // The fake gives each returned object one reference, so the count can return to zero only if
    // the caller releases it.
    ++references;
    return reinterpret_cast<DmObject>(0x10);
}

std::int32_t countTags(DmObject, DmError* error) {
    // Fails the way every host function does, through the error out-parameter; 99 is a result the
    // caller must not use.
    error->failed = 1;
    std::strcpy(error->text, "no such tag group");
    return 99;
}

DmFunction lookup(const char* prototype) {
    static const std::map<std::string, DmFunction> functions = {
        {dm::fn::CM_GetCurrentCamera::prototype, reinterpret_cast<DmFunction>(&currentCamera)},
        {dm::fn::TagGroupCountTags::prototype, reinterpret_cast<DmFunction>(&countTags)},
    };
    const auto found = functions.find(prototype);
    return found == functions.end() ? nullptr : found->second;
}

const DmHostTable kTable = {
    sizeof(DmHostTable),
    DmVersion(3, 10, 0),
    &lookup,
    [](const char* text) { reported = text; },
    [](DmObject) { ++references; },
    [](DmObject) { --references; },
};

class DmHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        references = 0;
        dm::Link(&kTable);
    }
    void TearDown() override { dm::Link(nullptr); }
};

TEST_F(DmHostTest, ObjectsReturnedByTheHostAreReleasedWhenTheyGo) {
    {
        dm::Object camera = dm::Call<dm::fn::CM_GetCurrentCamera>();
        EXPECT_TRUE(camera);
        EXPECT_EQ(references, 1);
        dm::Object moved = std::move(camera);
        // A move passes the handle on without another AddRef, and only the moved-to object
        // releases it at the closing brace.
        EXPECT_EQ(references, 1);
    }
    EXPECT_EQ(references, 0);
}

TEST_F(DmHostTest, AHostErrorBecomesAnExceptionWithItsText) {
    try {
        dm::Call<dm::fn::TagGroupCountTags>(reinterpret_cast<DmObject>(0x20));
        FAIL() << "no error";
    } catch (const dm::HostError& e) {
        EXPECT_STREQ(e.what(), "no such tag group");
    }
}

TEST_F(DmHostTest, AFunctionTheHostLacksIsAnErrorNamingItsPrototype) {
    try {
        // The fake lookup does not know this prototype, so it returns null.
        dm::Call<dm::fn::CM_GetNumFrames>(nullptr);
        FAIL() << "no error";
    } catch (const dm::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("long CM_GetNumFrames( ScriptObject )"), std::string::npos);
    }
}

TEST_F(DmHostTest, VersionAndErrorChannelComeFromTheLinkedTable) {
    // DmVersion(3, 10, 0) is 3 << 24 | 10 << 16, which is 0x030A0000.
    EXPECT_EQ(dm::HostVersion(), 0x030A0000u);
    dm::ReportError("This plugin requires DM 3.10.0 or later.");
    EXPECT_EQ(reported, "This plugin requires DM 3.10.0 or later.");
    dm::Link(nullptr);
    EXPECT_EQ(dm::HostVersion(), 0u);
    EXPECT_THROW(dm::Call<dm::fn::CM_GetCurrentCamera>(), dm::HostError);
}

TEST_F(DmHostTest, ATableSmallerThanTheInterfaceIsNotLinked) {
    DmHostTable small = kTable;
    // Eight bytes cover only size and hostVersion, far less than sizeof(DmHostTable).
    small.size = 8;
    dm::Link(&small);
    EXPECT_EQ(dm::HostVersion(), 0u);
}

}  // namespace
