#include "camserver/k2/ImageSharedMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/MessageBox.h"
#include "platform/win/SharedMemoryName.h"
#include "plugin/interfaces/SharedImageHeader.h"
#include "testsupport/ForeignFile.h"
#include "testsupport/PrivateIpcNamespace.h"

namespace {

using kestrin::GetSharedMemory;
using kestrin::MapSharedMemory;
using kestrin::ReleaseSharedMemory;

TEST(KestrinImageMemory, AMappingIsKeptForItsSizeAndReplacedForAnother) {
    UsePrivateIpcNamespace("imagememory");
    auto& memory = GetSharedMemory();
    ASSERT_TRUE(MapSharedMemory(16, 8));
    EXPECT_EQ(memory.Size(), 16u * 8 * 4 + 1024);
    // What the plug-in would see: the mapping by its name, at the size the server made.
    auto plugIn = win::SharedMemory::open(kSharedImageMemoryName);
    ASSERT_TRUE(plugIn);
    EXPECT_EQ(plugIn->size(), memory.Size());
    const uint32_t valid = 1;
    std::memcpy(plugIn->data(), &valid, 4);
    std::memset(plugIn->data() + kSharedImageDataOffset, 0x3C, 16 * 8 * 4);
    EXPECT_TRUE(memory.Valid());
    memory.ClearValid();
    EXPECT_FALSE(memory.Valid());
    ReleaseSharedMemory();

    ASSERT_TRUE(MapSharedMemory(8, 16));  // the same bytes: the same mapping, with the plug-in's data
    EXPECT_EQ(static_cast<uint8_t>(memory.Data()[16 * 8 * 4 - 1]), 0x3C);
    ReleaseSharedMemory();

    ASSERT_TRUE(MapSharedMemory(16, 16));
    EXPECT_EQ(memory.Size(), 16u * 16 * 4 + 1024);
    auto reopened = win::SharedMemory::open(kSharedImageMemoryName);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->size(), memory.Size());
    EXPECT_EQ(static_cast<uint8_t>(memory.Data()[0]), 0);
    ReleaseSharedMemory();
}

// A mapping of the name that another process made keeps its size: it serves an image it holds, never a
// larger one.
TEST(KestrinImageMemory, AnotherProcesssMappingServesOnlyImagesItHolds) {
    UsePrivateIpcNamespace("foreignmemory");
    win::MessageBoxRecorder boxes;
    auto foreign = win::SharedMemory::create(kSharedImageMemoryName, 32 * 32 * 4 + 1024);
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(MapSharedMemory(32, 16));
    EXPECT_EQ(GetSharedMemory().Size(), 32u * 32 * 4 + 1024);
    ReleaseSharedMemory();
    EXPECT_FALSE(MapSharedMemory(64, 32));
    EXPECT_EQ(GetSharedMemory().Data(), nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Error: unable to create the view of file mapping.\n");
    EXPECT_EQ(foreign->size(), 32u * 32 * 4 + 1024);
}

// The server reads the header words and the gain reference through the mapping's file: a mapping shrunk
// underneath reads as holding nothing, and the server goes on.
TEST(KestrinImageMemory, AMappingShrunkUnderneathReadsAsEmptyWithoutAFault) {
    UsePrivateIpcNamespace("shrunkmemory");
    auto& memory = GetSharedMemory();
    ASSERT_TRUE(MapSharedMemory(16, 16));
    const auto path = win::sharedObjectPath("map", kSharedImageMemoryName);
    ASSERT_TRUE(path);
    ASSERT_EQ(truncate(path->c_str(), 0), 0);
    EXPECT_FALSE(memory.Valid());
    memory.ClearValid();
    std::vector<float> gain(16 * 16);
    EXPECT_FALSE(memory.ReadData(gain.data(), gain.size() * sizeof(float)));
    ReleaseSharedMemory();
    ASSERT_TRUE(MapSharedMemory(8, 8));  // another size: a mapping of its own again
    EXPECT_EQ(memory.Size(), 8u * 8 * 4 + 1024);
    ReleaseSharedMemory();
}

// A mapping of the name that is not the server's own (open to others here; another user's likewise) is
// never used: the message box says why.
TEST(KestrinImageMemory, AMappingOpenToOthersIsRefusedWithTheReason) {
    UsePrivateIpcNamespace("openmemory");
    win::MessageBoxRecorder boxes;
    const auto path = win::sharedObjectPath("map", kSharedImageMemoryName);
    ASSERT_TRUE(path);
    const ForeignFile openToOthers(*path, geteuid(), 0666, 32 * 32 * 4 + 1024);
    ASSERT_TRUE(openToOthers.made());
    EXPECT_FALSE(MapSharedMemory(32, 32));
    EXPECT_EQ(GetSharedMemory().Data(), nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Error: Unable to create file mapping, quite.\n\n" + *path +
                                         " is open to other users (mode 0666)");
}

}  // namespace
