/*
 * Tests the writer against a mapping the test itself creates in the camera server's place, filled
 * with 0xA5 bytes so any byte left unwritten can be told apart. Each test opens, writes and closes
 * the one process-wide writer, so every test starts without a mapping held. Event counts are
 * compared with a count taken at the start of the test, because the event is shared across tests.
 * The tests cover payloads, header words, undersized, shrunk, recreated and foreign mappings.
 */
#include "plugin/memory/K2SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/win/MessageBox.h"
#include "platform/win/SharedMemoryName.h"
#include "plugin/interfaces/SharedImageHeader.h"
#include "testsupport/ForeignFile.h"
#include "testsupport/SharedMemoryTestNamespace.h"

namespace {

// Four 0xA5 bytes, so a word still equal to this was never written.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

// The camera server's side: creates the mapping and reads it back.
class ClientMemory {
public:
    explicit ClientMemory(std::uint64_t size)
        : memory_(win::SharedMemory::create(kSharedImageMemoryName, size)) {
        std::memset(memory_->data(), 0xA5, size);
    }
    std::uint32_t word(std::size_t offset) const {
        std::uint32_t w;
        std::memcpy(&w, memory_->data() + offset, 4);
        return w;
    }
    float elapsed() const {
        float f;
        // SetElapsed is expected to write the elapsed time as a float at byte 8.
        std::memcpy(&f, memory_->data() + 8, 4);
        return f;
    }
    const std::byte* data() const { return memory_->data() + kSharedImageDataOffset; }

private:
    std::unique_ptr<win::SharedMemory> memory_;
};

class K2SharedMemoryTest : public ::testing::Test {
protected:
    // The same instance serves every test, which is why each test ends with Close.
    K2SharedMemory& writer = K2SharedMemory::Instance();
    std::unique_ptr<win::NamedEvent> dataReady =
        win::NamedEvent::create(kDataReadyEventName, win::NamedEvent::Reset::Manual, false);
    std::uint64_t signals() const { return dataReady->setCount(); }
};

TEST_F(K2SharedMemoryTest, SingleImageFillsTheDataAndLeavesValidAlone) {
    constexpr std::uint64_t bytes = 1024 * 1024 * 4;
    ClientMemory client(bytes + 1024);
    std::vector<float> image(1024 * 1024);
    std::iota(image.begin(), image.end(), 0.0f);
    const auto before = signals();
    ASSERT_TRUE(writer.Open(bytes));
    EXPECT_EQ(writer.Capacity(), bytes + 1024);
    writer.WriteData(image.data(), bytes);
    writer.SignalDataReady();
    writer.Close();
    EXPECT_EQ(std::memcmp(client.data(), image.data(), bytes), 0);
    // SetValid is never called here, so the valid word at 0 keeps the fill.
    EXPECT_EQ(client.word(0), kUntouched);
    EXPECT_EQ(signals(), before + 1);
    EXPECT_TRUE(dataReady->wait(0));
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(K2SharedMemoryTest, DefectListFillsBytes1024To1047ThenValid) {
    ClientMemory client(1024 * 1024 + 1024);
    const std::int32_t defects[6] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(writer.Open(sizeof defects));
    // 24 bytes are three whole records of 8, so all of them are copied; the word at 1048, just
    // after them, stays untouched.
    writer.WriteData(defects, sizeof defects, 8);
    writer.SetValid(true);
    writer.SignalDataReady();
    writer.Close();
    EXPECT_EQ(std::memcmp(client.data(), defects, 24), 0);
    EXPECT_EQ(client.word(1024 + 24), kUntouched);
    EXPECT_EQ(client.word(0), 1u);
}

TEST_F(K2SharedMemoryTest, MissingGainReferenceWritesValidZeroAndNoData) {
    ClientMemory client(4096 + 1024);
    ASSERT_TRUE(writer.Open(4096));
    writer.SetValid(false);
    writer.SignalDataReady();
    writer.Close();
    EXPECT_EQ(client.word(0), 0u);
    EXPECT_EQ(client.word(1024), kUntouched);
}

TEST_F(K2SharedMemoryTest, FortyFramesGiveFortySignalsAndTheWriterClosesAfterTheLast) {
    constexpr std::uint64_t frameBytes = 64 * 64;  // 8-bit frames
    // The mapping holds four frames, but Open asked for one, so each frame is cut to frameBytes;
    // the check at the end proves it.
    ClientMemory client(frameBytes * 4 + 1024);
    const auto before = signals();
    ASSERT_TRUE(writer.Open(frameBytes));
    std::vector<std::uint8_t> frame(frameBytes);
    for (int i = 0; i < 40; ++i) {
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(i));
        writer.SetValid(true);
        writer.SetExposureDone(i == 39);
        writer.SetElapsed(i * 0.25);
        writer.WriteData(frame.data(), frame.size());
        writer.SignalDataReady();
        EXPECT_EQ(static_cast<std::uint8_t>(client.data()[frameBytes - 1]), i);
    }
    writer.Close();
    EXPECT_EQ(signals(), before + 40);
    // The exposureDone word at 4 holds 1 from the last frame, the one with i == 39.
    EXPECT_EQ(client.word(4), 1u);
    EXPECT_EQ(client.elapsed(), 39 * 0.25f);
    EXPECT_EQ(static_cast<std::uint8_t>(client.data()[frameBytes]), 0xA5) << "frames stay in their own size";
    // A further delivery after the close writes nothing.
    writer.SetValid(false);
    writer.WriteData(frame.data(), frame.size());
    // After Close the header is no longer written, so valid stays at the 1 of the last frame.
    EXPECT_EQ(client.word(0), 1u);
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(K2SharedMemoryTest, WithoutAMappingNothingIsWrittenButTheEventIsSet) {
    const auto before = signals();
    // No client mapping exists, so Open fails and every write is skipped, yet the event is still
    // set once.
    EXPECT_FALSE(writer.Open(100));
    writer.SetValid(true);
    const char data[4] = {1, 2, 3, 4};
    writer.WriteData(data, 4);
    writer.SignalDataReady();
    writer.Close();
    EXPECT_EQ(signals(), before + 1);
}

TEST_F(K2SharedMemoryTest, UndersizedMappingsNeverTakeMoreThanTheyHold) {
    const struct {
        std::uint64_t mappingSize;
        std::uint64_t recordSize;
        std::uint64_t expectedBytes;  // of the payload written
        bool elapsedFits;
    } cases[] = {{8, 1, 0, false},
                 {1024, 1, 0, true},
                 {1100, 1, 76, true},
                 {1044, 8, 16, true},
                 {1024 + 8192, 8, 8192, true}};
    std::vector<std::uint8_t> payload(4 << 20, 0x3C);
    for (const auto& c : cases) {
        ClientMemory client(c.mappingSize);
        // Open succeeds although the 4 MiB asked for is far beyond the mapping, since it does not
        // check the mapping's size; WriteData cuts the payload instead.
        ASSERT_TRUE(writer.Open(payload.size()));
        writer.SetValid(true);
        writer.SetElapsed(2.0);
        writer.WriteData(payload.data(), payload.size(), c.recordSize);
        writer.Close();
        EXPECT_EQ(client.word(0), 1u) << c.mappingSize;
        if (c.elapsedFits) {
            EXPECT_EQ(client.elapsed(), 2.0f) << c.mappingSize;
        }
        // Every payload byte inside the mapping is checked: the expected count must be written and
        // the rest must keep 0xA5.
        for (std::uint64_t i = 0; i + 1024 < c.mappingSize; ++i) {
            ASSERT_EQ(static_cast<std::uint8_t>(client.data()[i]), i < c.expectedBytes ? 0x3C : 0xA5)
                << c.mappingSize << " " << i;
        }
    }
}

TEST_F(K2SharedMemoryTest, AMappingMadeAnewIsWrittenNeverTheOneBeforeIt) {
    const std::uint32_t payload = 0x11223344;
    // Each pass makes a new mapping under the same name, twice at the same size; the word at 1024
    // proves the writer opened the new one, not the one from before.
    for (const std::uint64_t size : {std::uint64_t{4096}, std::uint64_t{4096}, std::uint64_t{8192}}) {
        ClientMemory client(size);
        ASSERT_TRUE(writer.Open(4));
        writer.WriteData(&payload, 4);
        writer.Close();
        EXPECT_EQ(client.word(1024), payload) << size;
    }
    // With the client's mapping gone, nothing is taken for it.
    EXPECT_FALSE(writer.Open(4));
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(K2SharedMemoryTest, TheSameMappingServesOperationAfterOperation) {
    ClientMemory client(1024 + 8);
    // One client mapping stays for all three passes; Open and Close around each write reach it
    // every time.
    for (std::uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(writer.Open(4));
        writer.WriteData(&k, 4);
        writer.Close();
        EXPECT_EQ(client.word(1024), k);
    }
}

// The host writes through the mapping's file: a mapping that someone shrank under an operation grows again
// where it is written, and the host goes on.
TEST_F(K2SharedMemoryTest, AMappingShrunkDuringAnOperationNeverFaultsTheHost) {
    constexpr std::uint64_t bytes = 64 * 64 * 4;
    ClientMemory client(bytes + 1024);
    const auto path = win::sharedObjectPath("map", kSharedImageMemoryName);
    ASSERT_TRUE(path);
    const std::vector<float> frame(64 * 64, 2.5f);
    ASSERT_TRUE(writer.Open(bytes));
    ASSERT_TRUE(writer.HoldsPayload());
    // The backing file is cut to zero after Open, while HoldsPayload was still true.
    ASSERT_EQ(truncate(path->c_str(), 0), 0);
    writer.SetValid(true);
    writer.SetElapsed(1.0);
    writer.WriteData(frame.data(), bytes);
    writer.SignalDataReady();
    writer.Close();
    std::vector<float> written(64 * 64);
    const int fd = open(path->c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The frame is read back from the file at offset 1024, so the writes grew the file again
    // instead of faulting.
    EXPECT_EQ(pread(fd, written.data(), bytes, 1024), static_cast<ssize_t>(bytes));
    close(fd);
    EXPECT_EQ(written, frame);
}

// A mapping that others may reach is not the camera server's own: the host writes nothing into it and
// says why.
TEST_F(K2SharedMemoryTest, AMappingOpenToOthersIsRefusedWithAMessage) {
    win::MessageBoxRecorder boxes;
    const auto path = win::sharedObjectPath("map", kSharedImageMemoryName);
    ASSERT_TRUE(path);
    // The file has the test's own owner but mode 0666, so other users may reach it and Open must
    // refuse it.
    const ForeignFile openToOthers(*path, geteuid(), 0666, 4096 + 1024);
    ASSERT_TRUE(openToOthers.made());
    EXPECT_FALSE(writer.Open(4096));
    EXPECT_FALSE(writer.IsOpen());
    // Exactly one message box is shown, naming the path and the mode that made Open refuse.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "The shared image memory is not used: " + *path + " is open to other users (mode 0666)");
}

}  // namespace
