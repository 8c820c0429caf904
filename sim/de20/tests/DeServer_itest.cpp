// The DE server stand-in in this process, reached through the client library stand-in.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "DeInterface.Win32.h"
#include "sim/de20/VirtualDeServer.h"
#include "sim/vmic/TemRequest.h"

namespace de {
namespace {

// Each test gets its own VirtualDeServer on free ports and a client connected to it with "DE-20"
// chosen. Members are built in declaration order, so the server is listening before the client
// exists.
class DeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An assertion in SetUp ends the test before any body runs when the server could not bind.
        ASSERT_TRUE(virtual_.running());
        ASSERT_TRUE(Connect(client_));
        ASSERT_TRUE(client_.setCameraName("DE-20"));
    }

    bool Connect(DeInterfaceWin32& client) {
        // The ports come from the server because port 0 was asked for and the real ones are only
        // known after binding.
        return client.connect("127.0.0.1", server().commandPort(), server().imagePort());
    }

    DeServer& server() { return virtual_.server(); }

    // Sets a read area of width x height unbinned pixels at (x, y) with the binning.
    void SetArea(int x, int y, int width, int height, int binX, int binY) {
        const std::vector<std::pair<const char*, int>> values = {
            {"ROI Offset X", x},         {"ROI Offset Y", y}, {"ROI Dimension X", width},
            {"ROI Dimension Y", height}, {"Binning X", binX}, {"Binning Y", binY}};
        for (const auto& [name, value] : values) {
            // An ASSERT in a void helper returns only from the helper. The streamed name tells
            // which of the six properties was refused.
            ASSERT_TRUE(client_.setProperty(name, std::to_string(value).c_str())) << name;
        }
    }

    // The buffer is given in bytes, two per 16-bit pixel. EXPECT rather than ASSERT lets the
    // helper return a value; on failure the vector stays all zeros.
    std::vector<uint16_t> Image(size_t pixels) {
        std::vector<uint16_t> image(pixels);
        EXPECT_TRUE(client_.getImage(image.data(), static_cast<unsigned int>(pixels * 2)));
        return image;
    }

    static double Mean(const std::vector<uint16_t>& image) {
        // Summing from 0.0 accumulates in double, so large images cannot overflow 16 bits; an
        // empty image would divide 0 by 0 and give NaN.
        return std::accumulate(image.begin(), image.end(), 0.0) / static_cast<double>(image.size());
    }

    VirtualDeServer virtual_;
    DeInterfaceWin32 client_;
};

TEST_F(DeServerTest, ListsItsCamerasAndChoosesOnlyThose) {
    std::vector<std::string> names;
    ASSERT_TRUE(client_.getCameraNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"DE-20", "DE-20 Live"}));
    EXPECT_TRUE(client_.setCameraName("DE-20 Live"));
    EXPECT_FALSE(client_.setCameraName("DE-12"));
}

struct SetCase {
    const char* name;
    const char* value;
    bool accepted;
};

TEST_F(DeServerTest, PropertiesTakeOnlyTheirValues) {
    // Bounds on the 4096-pixel sensor: offset 4095 is the last one accepted. Zero, negative,
    // fractional, NaN and too-large values are refused, mode strings must match case exactly, and
    // sizes and unknown names cannot be set.
    const std::vector<SetCase> cases = {
        {"Binning X", "2", true},
        {"Binning X", "0", false},
        {"Binning X", "2.5", false},
        {"Binning Y", "4097", false},
        {"ROI Offset X", "4095", true},
        {"ROI Offset X", "4096", false},
        {"ROI Offset Y", "-1", false},
        {"ROI Dimension X", "4096", true},
        {"ROI Dimension Y", "0", false},
        {"Exposure Time (seconds)", "1.000001", true},
        {"Exposure Time (seconds)", "0.000000", false},
        {"Exposure Time (seconds)", "nan", false},
        {"Frames Per Second", "25.000000", true},
        {"Acquisition Mode", "Live Mode", true},
        {"Acquisition Mode", "live mode", false},
        {"Correction Mode", "Gain and Dark Corrected", true},
        {"Exposure Mode", "Gain", true},
        {"Exposure Mode", "Bright", false},
        {"Camera Position", "Retracted", true},
        {"Sensor Size X", "100", false},
        {"Image Size X", "100", false},
        {"No Such Property", "1", false},
    };
    for (const SetCase& c : cases) {
        // On failure the pair is printed as "name = value" so the failing case is named.
        EXPECT_EQ(client_.setProperty(c.name, c.value), c.accepted) << c.name << " = " << c.value;
    }
    std::string position;
    // Setting "Camera Position" to Retracted is reflected in the read-only status property.
    ASSERT_TRUE(client_.getProperty("Camera Position Status", position));
    EXPECT_EQ(position, "Retracted");
    EXPECT_FALSE(client_.getProperty("No Such Property", position));
}

TEST_F(DeServerTest, ImageSizeIsTheAreaOverTheBinning) {
    int sensorX = 0, imageX = 0, imageY = 0;
    ASSERT_TRUE(client_.getTypedProperty("Sensor Size X", sensorX));
    EXPECT_EQ(sensorX, 4096);
    // X: 1024 / 2 = 512; Y with binning 1 stays 1024.
    SetArea(0, 0, 1024, 1024, 2, 1);
    ASSERT_TRUE(client_.getTypedProperty("Image Size X", imageX));
    ASSERT_TRUE(client_.getTypedProperty("Image Size Y", imageY));
    EXPECT_EQ(imageX, 512);
    EXPECT_EQ(imageY, 1024);
    // Integer division drops the remainder: 1001 / 2 = 500 and 999 / 4 = 249.
    SetArea(0, 0, 1001, 999, 2, 4);
    ASSERT_TRUE(client_.getTypedProperty("Image Size X", imageX));
    ASSERT_TRUE(client_.getTypedProperty("Image Size Y", imageY));
    EXPECT_EQ(imageX, 500);
    EXPECT_EQ(imageY, 249);
    float temperature = 0.0f;
    EXPECT_TRUE(client_.getTypedProperty("Temperature - Detector (Celsius)", temperature));
    EXPECT_LT(temperature, 0.0f);
    // A text property cannot be read as an int.
    EXPECT_FALSE(client_.getTypedProperty("Acquisition Mode", imageX));
}

TEST_F(DeServerTest, ImagesAreLoggedWithTheHashOfTheirBytes) {
    SetArea(1024, 2048, 256, 128, 1, 1);
    // Clearing the record leaves the getImage below as the only call.
    server().clearCalls();
    const std::vector<uint16_t> image = Image(256 * 128);
    const std::vector<DeCall> calls = server().calls();
    ASSERT_EQ(calls.size(), 1u);
    char hash[17];
    // 16 lowercase hex digits, zero-padded, plus the terminator fill hash[17]; the logged value
    // must be the hash of the very bytes the client received.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, ImageHash(image.data(), image.size() * 2));
    EXPECT_EQ(calls[0].method, "getImage");
    EXPECT_EQ(calls[0].camera, "DE-20");
    // The call's name field records the image size as width x height.
    EXPECT_EQ(calls[0].name, "256x128");
    EXPECT_EQ(calls[0].value, hash);
    EXPECT_TRUE(calls[0].ok);
    // A mean above 10 shows a rendered scene rather than an empty image.
    EXPECT_GT(Mean(image), 10.0);

    // A buffer of another size gets nothing, and the connection goes on.
    std::vector<uint16_t> small(100);
    // 200 bytes against the 256 * 128 * 2 = 65536 the image needs is refused.
    EXPECT_FALSE(client_.getImage(small.data(), 200));
    EXPECT_FALSE(server().calls().back().ok);
    // A full image afterwards, checked inside Image, shows the refusal left the connection usable.
    Image(256 * 128);
}

TEST_F(DeServerTest, ExposureModesGiveImageDarkAndEvenFrames) {
    SetArea(0, 0, 128, 128, 1, 1);
    ASSERT_TRUE(client_.setProperty("Exposure Time (seconds)", "2.000000"));
    const double normal = Mean(Image(128 * 128));
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Dark"));
    const double dark = Mean(Image(128 * 128));
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Gain"));
    const double gain = Mean(Image(128 * 128));
    EXPECT_NEAR(dark, 2.0, 0.5);  // the dark level per pixel
    // With a 2 s exposure the gain frame's mean is expected near 2 + 0.04 * 2000 = 82, within 3.
    EXPECT_NEAR(gain, 2.0 + 0.04 * 2000, 3.0);
    EXPECT_GT(normal, dark + 20.0);
}

TEST_F(DeServerTest, CorrectionsUseTheReferencesTaken) {
    SetArea(512, 512, 256, 256, 1, 1);
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Dark"));
    // The dark and gain frames taken here become the references the correction modes below apply
    // to this area.
    const std::vector<uint16_t> dark = Image(256 * 256);
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Gain"));
    Image(256 * 256);
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Normal"));

    // Without beam the image is the dark level alone, which the dark correction takes away.
    TemMessage blank;
    blank.command = TEM_BLANK_BEAM;
    blank.flag = 1;
    // The blank command goes straight to the in-process microscope rather than through the DE
    // client.
    virtual_.microscope().handle(blank);
    const double raw = Mean(Image(256 * 256));
    ASSERT_TRUE(client_.setProperty("Correction Mode", "Dark Corrected"));
    const double corrected = Mean(Image(256 * 256));
    // Raw frames match the dark reference within 0.2, and the dark-corrected frame falls below
    // 0.3.
    EXPECT_NEAR(raw, Mean(dark), 0.2);
    EXPECT_LT(corrected, 0.3);

    // A binned area inside the references is corrected from them too.
    SetArea(512, 512, 256, 256, 2, 2);
    // 256 / 2 = 128 per side, from the same unbinned area as the references.
    EXPECT_LT(Mean(Image(128 * 128)), 0.3);
}

TEST_F(DeServerTest, GainCorrectionEvensOutTheSensor) {
    // Over the grid's empty square the beam alone falls on the sensor: what varies is the sensor's gain.
    const vmic::Config config;
    // A default Config gives the same empty-area coordinates as the fixture's microscope, which
    // was also built from a default Config.
    virtual_.microscope().handle(vmic::TemRequest(TEM_SET_STAGE_XY, config.emptyAreaX, config.emptyAreaY));
    SetArea(0, 0, 512, 512, 1, 1);
    // The 1000 s exposure raises the signal; the corrected mean is expected above 10000.
    ASSERT_TRUE(client_.setProperty("Exposure Time (seconds)", "1000.000000"));
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Dark"));
    Image(512 * 512);
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Gain"));
    Image(512 * 512);
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Normal"));
    // Relative spread, the standard deviation over the mean: for example, a mean of 100 with a
    // deviation of 2 gives 0.02.
    auto spread = [](const std::vector<uint16_t>& image) {
        const double mean = Mean(image);
        double sum = 0.0;
        for (uint16_t v : image) sum += (v - mean) * (v - mean);
        return std::sqrt(sum / static_cast<double>(image.size())) / mean;
    };
    const double raw = spread(Image(512 * 512));
    ASSERT_TRUE(client_.setProperty("Correction Mode", "Gain and Dark Corrected"));
    const std::vector<uint16_t> corrected = Image(512 * 512);
    EXPECT_GT(raw, 0.018);
    // The raw spread must exceed 0.018, and gain correction must cut it by more than 2.5 times.
    EXPECT_LT(spread(corrected), raw / 2.5) << "raw " << raw;
    EXPECT_GT(Mean(corrected), 10000.0);
}

TEST_F(DeServerTest, RefusedPropertiesFail) {
    DeFaults faults;
    faults.refusedProperties = {"Binning X"};
    // setFaults replaces the whole set, so only Binning X is refused here.
    server().setFaults(faults);
    EXPECT_FALSE(client_.setProperty("Binning X", "1"));
    EXPECT_TRUE(client_.setProperty("Binning Y", "1"));
    // rbegin()[1] is the second-to-last call, the refused Binning X; the last one is the accepted
    // Binning Y.
    EXPECT_FALSE(server().calls().rbegin()[1].ok);
}

TEST_F(DeServerTest, SizeFaultsChangeOnlyTheReportedSizes) {
    SetArea(0, 0, 512, 512, 1, 1);
    DeFaults faults;
    faults.oversizeImage = true;
    server().setFaults(faults);
    int x = 0;
    ASSERT_TRUE(client_.getTypedProperty("Image Size X", x));
    // The reported size is 512 + 1, but the image is still 512 x 512, so a 513 x 513 buffer is
    // refused.
    EXPECT_EQ(x, 513);
    std::vector<uint16_t> buffer(513 * 513);
    EXPECT_FALSE(client_.getImage(buffer.data(), 513 * 513 * 2));

    faults = {};
    // A reference size of 0 leaves normal exposures at 512 and reports 0 only once Exposure Mode
    // is Dark.
    faults.referenceSize = 0;
    server().setFaults(faults);
    ASSERT_TRUE(client_.getTypedProperty("Image Size X", x));
    EXPECT_EQ(x, 512);
    ASSERT_TRUE(client_.setProperty("Exposure Mode", "Dark"));
    ASSERT_TRUE(client_.getTypedProperty("Image Size Y", x));
    EXPECT_EQ(x, 0);
}

TEST(DeClientImagePieces, AnImageFollowedAsItArrivesIsWholeAndToldInGrowingPieces) {
    DeServerOptions options;
    options.pattern = DePattern::Ramp;
    // A server of its own with the ramp pattern, so every pixel's value is known beforehand.
    VirtualDeServer ramp(vmic::Config(), options);
    ASSERT_TRUE(ramp.running());
    DeInterfaceWin32 client;
    ASSERT_TRUE(client.connect("127.0.0.1", ramp.server().commandPort(), ramp.server().imagePort()));
    ASSERT_TRUE(client.setCameraName("DE-20"));
    for (const char* name : {"ROI Dimension X", "ROI Dimension Y"})
        ASSERT_TRUE(client.setProperty(name, "1024"));
    constexpr unsigned int kBytes = 1024 * 1024 * 2;
    std::vector<uint16_t> image(1024 * 1024);
    std::vector<unsigned int> told;
    ASSERT_TRUE(client.getImage(image.data(), kBytes, [&](unsigned int arrived) {
        // The ramp's pixel i is i modulo 65536: every byte told is in the buffer already.
        const unsigned int last = arrived / 2 - 1;
        EXPECT_EQ(image[last], static_cast<uint16_t>(last)) << arrived;
        told.push_back(arrived);
    }));
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], static_cast<uint16_t>(i)) << i;
    // More than one report shows progress comes in pieces; the last report must be the full
    // 2097152 bytes.
    ASSERT_GT(told.size(), 1u);
    EXPECT_EQ(told.back(), kBytes);
    for (size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i], told[i - 1]);

    // A cut image tells only what came, and fails.
    DeFaults faults;
    faults.shortImages = true;
    ramp.server().setFaults(faults);
    told.clear();
    EXPECT_FALSE(
        client.getImage(image.data(), kBytes, [&](unsigned int arrived) { told.push_back(arrived); }));
    // Short images stop halfway, so no report may exceed 1048576 bytes.
    for (unsigned int arrived : told) EXPECT_LE(arrived, kBytes / 2);
}

TEST_F(DeServerTest, AShortImageFailsAndDropsTheConnection) {
    SetArea(0, 0, 64, 64, 1, 1);
    DeFaults faults;
    faults.shortImages = true;
    server().setFaults(faults);
    std::vector<uint16_t> image(64 * 64);
    EXPECT_FALSE(client_.getImage(image.data(), 64 * 64 * 2));
    // The short image also dropped the connection, so the next call fails until Connect is called
    // again with faults cleared.
    EXPECT_FALSE(client_.setProperty("Binning X", "1"));

    server().setFaults({});
    ASSERT_TRUE(Connect(client_));
    EXPECT_TRUE(client_.setCameraName("DE-20"));
}

TEST_F(DeServerTest, DisconnectDropsEveryConnectionOnce) {
    DeInterfaceWin32 other;
    ASSERT_TRUE(Connect(other));
    DeFaults faults;
    // After one answered call every connection, including the other client's, is dropped. Since
    // this happens only once, reconnecting afterwards works.
    faults.disconnectAfter = 1;
    server().setFaults(faults);
    EXPECT_TRUE(client_.setProperty("Binning X", "1"));
    EXPECT_FALSE(client_.setProperty("Binning X", "1"));
    std::vector<std::string> names;
    EXPECT_FALSE(other.getCameraNames(names));

    ASSERT_TRUE(Connect(client_));
    EXPECT_TRUE(client_.getCameraNames(names));
}

TEST_F(DeServerTest, CallsWithoutACameraOrAConnectionFail) {
    DeInterfaceWin32 fresh;
    std::vector<std::string> names;
    EXPECT_FALSE(fresh.getCameraNames(names));
    // Command port 0 cannot be connected to, so connect fails.
    EXPECT_FALSE(fresh.connect("127.0.0.1", 0, server().imagePort()));
    ASSERT_TRUE(Connect(fresh));
    // Connected but with no camera chosen, every camera call fails. close succeeds once, and a
    // second close fails.
    EXPECT_FALSE(fresh.setProperty("Binning X", "1"));
    std::string value;
    EXPECT_FALSE(fresh.getProperty("Sensor Size X", value));
    std::vector<uint16_t> image(4);
    EXPECT_FALSE(fresh.getImage(image.data(), 8));
    EXPECT_TRUE(fresh.close());
    EXPECT_FALSE(fresh.close());
}

TEST_F(DeServerTest, MalformedRequestsEndTheirConnectionOnly) {
    const platform::Deadline deadline = platform::DeadlineAfter(std::chrono::seconds(10));
    auto session = [&] {
        // Each session opens a raw command connection and reads the kHelloSize-byte greeting
        // before sending.
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", server().commandPort());
        uint8_t hello[kHelloSize];
        EXPECT_TRUE(socket.receiveExactly(hello, sizeof hello, deadline));
        return socket;
    };
    // An unknown operation is refused and the session goes on.
    platform::TcpSocket unknown = session();
    ASSERT_TRUE(SendMessage(unknown, Message().u8(99), deadline));
    auto reply = ReceiveMessage(unknown, deadline, std::chrono::seconds(10));
    ASSERT_TRUE(reply.has_value());
    // A first reply byte of 0 is the refusal of unknown operation 99.
    EXPECT_EQ(reply->readU8(), 0);
    // A length beyond the limit, a text longer than its message, an image request with extra bytes: closed.
    const std::vector<std::vector<uint8_t>> broken = {
        {0xff, 0xff, 0xff, 0xff},
        {9, 0, 0, 0, static_cast<uint8_t>(Op::SetCamera), 200, 0, 0, 0, 'D', 'E', '-', '2'},
        {6, 0, 0, 0, static_cast<uint8_t>(Op::GetImage), 8, 0, 0, 0, 1},
    };
    for (const auto& bytes : broken) {
        platform::TcpSocket socket = session();
        ASSERT_TRUE(socket.sendAll(bytes.data(), bytes.size(), deadline));
        uint8_t any;
        // Receiving 0 bytes means the server closed the connection.
        EXPECT_EQ(socket.receiveAll(&any, 1, deadline), 0u);
    }
    // An image connection naming no session is closed without joining.
    platform::TcpSocket image = platform::TcpSocket::connect("127.0.0.1", server().imagePort());
    // An id of hello size that matches no session.
    const uint8_t id[kHelloSize] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(image.sendAll(id, sizeof id, deadline));
    uint8_t joined;
    EXPECT_EQ(image.receiveAll(&joined, 1, deadline), 0u);

    std::vector<std::string> names;
    // The fixture's own connection still answers, so each bad request ended only its own
    // connection.
    EXPECT_TRUE(client_.getCameraNames(names));
}

// Every single capture of the scene tells what its centre truly shows, as it is taken; live frames do not.
TEST(DeServerTruthTest, SingleCapturesTellTheirTruthAndLiveFramesDoNot) {
    // The callback and the test touch truths only under this lock.
    std::mutex lock;
    std::vector<vmic::EmImageTruth> truths;
    DeServerOptions options;
    options.emTruth = [&](const vmic::EmImageTruth& truth) {
        std::lock_guard guard(lock);
        truths.push_back(truth);
    };
    VirtualDeServer virtualServer(vmic::Config(), options);
    ASSERT_TRUE(virtualServer.running());
    DeInterfaceWin32 client;
    ASSERT_TRUE(client.connect("127.0.0.1", virtualServer.server().commandPort(),
                               virtualServer.server().imagePort()));
    ASSERT_TRUE(client.setCameraName("DE-20"));
    for (const char* name : {"ROI Dimension X", "ROI Dimension Y"})
        ASSERT_TRUE(client.setProperty(name, "64"));
    std::vector<uint16_t> image(64 * 64);
    const auto take = [&] {
        return client.getImage(image.data(), static_cast<unsigned int>(image.size() * 2));
    };
    const auto count = [&] {
        std::lock_guard guard(lock);
        return truths.size();
    };
    ASSERT_TRUE(take());
    // One single capture gives one truth; the two live frames below add none.
    EXPECT_EQ(count(), 1u);
    ASSERT_TRUE(client.setProperty("Acquisition Mode", "Live Mode"));
    ASSERT_TRUE(take());
    ASSERT_TRUE(take());
    EXPECT_EQ(count(), 1u);
    ASSERT_TRUE(client.setProperty("Acquisition Mode", "Single Capture"));
    ASSERT_TRUE(take());
    ASSERT_EQ(count(), 2u);
    // The second truth's defocus must be within 1 of the microscope's true value.
    EXPECT_NEAR(truths[1].defocusAngstrom, virtualServer.microscope().trueDefocusAngstrom(), 1.0);
}

}  // namespace
}  // namespace de
