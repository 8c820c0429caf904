/*
 * Unit tests of win::SharedMemory named mappings within one process. An opener sees the creator's
 * size and bytes, and a second create of a name joins the first and keeps its size. The name lasts
 * until its last creator lets go. A mapping left by a creator that died is set up directly through
 * SharedMemoryFile to show that a successor replaces it. sharedObjectPath must escape names so
 * that different names never share a file, and bad names or sizes are refused.
 */
#include "platform/win/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/win/SharedMemoryFile.h"
#include "platform/win/SharedMemoryName.h"
#include "testsupport/SharedMemoryTestNamespace.h"

namespace {

TEST(SharedMemoryTest, OpenSeesTheCreatorsBytesAndSize) {
    auto created = win::SharedMemory::create("Global\\MarlCCD_SharedMemory", 5000);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->size(), 5000u);
    std::memcpy(created->data() + 4990, "0123456789", 10);
    auto opened = win::SharedMemory::open("Global\\MarlCCD_SharedMemory");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 5000u);
    EXPECT_EQ(std::memcmp(opened->data() + 4990, "0123456789", 10), 0);
}

TEST(SharedMemoryTest, CreatingAnExistingNameKeepsItsSize) {
    auto first = win::SharedMemory::create("Global\\Keep", 4096);
    bool existed = false;
    // existed reports the join, and the requested 100000 bytes give way to the first create's
    // 4096.
    auto second = win::SharedMemory::create("Global\\Keep", 100000, &existed);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(existed);
    EXPECT_EQ(second->size(), 4096u);
    first->data()[7] = std::byte{42};
    EXPECT_EQ(second->data()[7], std::byte{42});
}

TEST(SharedMemoryTest, NameVanishesWhenTheCreatorsLastHandleCloses) {
    auto first = win::SharedMemory::create("Global\\Vanish", 64);
    auto second = win::SharedMemory::create("Global\\Vanish", 64);
    auto reader = win::SharedMemory::open("Global\\Vanish");
    ASSERT_TRUE(first && second && reader);
    // After one creator goes, the name still opens. After the second goes, open fails, even though
    // a reader still holds a view.
    first.reset();
    EXPECT_TRUE(win::SharedMemory::open("Global\\Vanish"));
    second.reset();
    EXPECT_FALSE(win::SharedMemory::open("Global\\Vanish"));
    reader->data()[63] = std::byte{1};  // a view held elsewhere stays usable
}

// A creator that died without removing the name leaves a mapping that its successor replaces with one of
// its own size, and an opener then takes that one.
TEST(SharedMemoryTest, AStaleMappingIsReplacedByItsSuccessorsOwn) {
    const auto path = win::sharedObjectPath("map", "Global\\Successor");
    ASSERT_TRUE(path);
    auto died = std::make_unique<win::SharedMemoryFile>();  // ends as a killed creator would: name left
    // createOrOpen with no existed flag must report Created for this fresh 4096-byte name.
    ASSERT_EQ(win::SharedMemoryFile::createOrOpen(*path, 4096, nullptr, *died),
              win::SharedMemoryFile::Outcome::Created);
    auto reader = win::SharedMemory::open("Global\\Successor");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->size(), 4096u);
    reader.reset();
    died.reset();

    bool existed = true;
    // With no live creator, the old 4096-byte file is not joined: existed is false and the new
    // 8192 bytes hold.
    auto successor = win::SharedMemory::create("Global\\Successor", 8192, &existed);
    ASSERT_TRUE(successor);
    EXPECT_FALSE(existed);
    EXPECT_EQ(successor->size(), 8192u);
    successor->data()[8000] = std::byte{7};
    reader = win::SharedMemory::open("Global\\Successor");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->size(), 8192u);
    EXPECT_EQ(reader->data()[8000], std::byte{7});

    reader.reset();
    successor.reset();
    // Once the successor and the reader are gone, the name no longer opens.
    EXPECT_FALSE(win::SharedMemory::open("Global\\Successor"));
}

TEST(SharedMemoryTest, RefusesMissingEmptyAndZeroSized) {
    EXPECT_FALSE(win::SharedMemory::open("Global\\NobodyMadeThis"));
    EXPECT_FALSE(win::SharedMemory::create("", 10));
    EXPECT_FALSE(win::SharedMemory::create("Global\\Zero", 0));
    // A 300-character name is refused, just like an empty one.
    EXPECT_FALSE(win::SharedMemory::create(std::string(300, 'x'), 10));
}

TEST(SharedMemoryNameTest, EscapesEverySeparatorSoNamesStayDistinct) {
    const struct {
        const char* a;
        const char* b;
    } pairs[] = {{"Global\\X", "Global_X"}, {"a/b", "a%2Fb"}, {"a.b", "a%2Eb"}, {"../x", "..%2Fx"}};
    for (const auto& pair : pairs) {
        const auto a = win::sharedObjectPath("map", pair.a);
        const auto b = win::sharedObjectPath("map", pair.b);
        ASSERT_TRUE(a && b);
        EXPECT_NE(*a, *b) << pair.a;
        // No slash may appear from index 9 on, so an escaped name can never add a folder level.
        EXPECT_EQ(a->find('/', 9), std::string::npos) << *a;
    }
}

}  // namespace
