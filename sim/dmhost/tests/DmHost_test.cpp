#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/dmhost/Faults.h"
#include "sim/dmhost/ScriptInterpreter.h"
#include "sim/dmhost/VirtualK2.h"
#include "sim/vmic/Microscope.h"
#include "sim/vmic/TemRequest.h"

namespace {

TEST(DmHostStackTest, FrameCountToleratesTheRoundingOfDecimalExposures) {
    struct Case {
        double total, frame;
        std::int64_t frames;
    };
    // Divisions such as 0.9 / 0.3 come out just under 3 in binary floating point, yet they must
    // count 3 frames. 1.0 / 0.3 still truncates to 3, a total shorter than one frame gives 0, and
    // a zero frame time gives 0 rather than dividing by zero.
    for (const Case c : {Case{0.9, 0.3, 3}, Case{1.0, 0.25, 4}, Case{0.9f, 0.3f, 3}, Case{1.0, 0.3, 3},
                         Case{0.29, 0.3, 0}, Case{1.0, 0.0, 0}}) {
        EXPECT_EQ(dmhost::StackFrameCount(c.total, c.frame), c.frames) << c.total << " / " << c.frame;
    }
}

TEST(DmHostScriptTest, ScriptsOfThePlugInRunAndExitWithTheirValue) {
    dmhost::ScriptHost host;
    // A fractional width shows that the size reaches the script as a number, without rounding.
    host.sensorX = 1023.9;
    host.sensorY = 3710;
    const std::string head =
        "number size_x, size_y;\ncm_getcurrentcamera().cm_ccd_getsize(size_x, size_y);\n";
    EXPECT_DOUBLE_EQ(dmhost::RunScript(head + "exit(size_x)", host), 1023.9);
    EXPECT_DOUBLE_EQ(dmhost::RunScript(head + "exit(size_y)", host), 3710);
    // A script that ends without exit yields 0, and the next script reads back the slit width set
    // here, so the host keeps its state between runs.
    EXPECT_DOUBLE_EQ(dmhost::RunScript("number slitwidth=20.000000\nIFSetSlitWidth(slitwidth)", host), 0.0);
    EXPECT_DOUBLE_EQ(dmhost::RunScript("exit(IFCGetSlitWidth())", host), 20.0);
    EXPECT_DOUBLE_EQ(dmhost::RunScript("_AFCenterZLP(0)", host), 0.0);
    dmhost::RunScript("cm_getcurrentcamera().SPKSetAttributeU32(\"HardwareProcessing\", 6)", host);
    EXPECT_EQ(host.attributes, std::vector<std::string>{"HardwareProcessing=6"});
}

TEST(DmHostScriptTest, AnythingElseIsAScriptError) {
    dmhost::ScriptHost host;
    // Each fails in a different way: an unknown function, an undefined name, a declaration cut
    // short, an unclosed parenthesis, an unclosed string, literals where getsize wants variables,
    // and a missing argument.
    for (const char* script : {"Beep()", "exit(undefined_name)", "number a = ", "exit(1", "\"open",
                               "cm_getcurrentcamera().cm_ccd_getsize(1, 2)", "IFSetSlitWidth()"}) {
        EXPECT_THROW(dmhost::RunScript(script, host), dmhost::ScriptError) << script;
    }
}

TEST(DmHostFaultsTest, SwitchesAreReadByNameWithTheirNumbers) {
    dmhost::Faults faults;
    EXPECT_TRUE(faults.apply("stack-short=3"));
    EXPECT_TRUE(faults.apply("defects=5"));
    EXPECT_TRUE(faults.apply("view-stall"));
    EXPECT_EQ(faults.stackShort, 3);
    EXPECT_EQ(faults.defects, 5);
    EXPECT_TRUE(faults.viewStall);
    // Rejected in turn: a missing number, a number that is not numeric, a number given to a plain
    // switch, an unknown name, and a negative count.
    for (const char* bad : {"stack-short", "defects=x", "view-stall=1", "no-such-fault", "defects=-1"}) {
        EXPECT_FALSE(faults.apply(bad)) << bad;
    }
}

TEST(DmHostCameraTest, RampFramesCountUpAndCentroidFramesWithoutGainComeAsBytes) {
    dmhost::VirtualK2 camera(vmic::Config(), dmhost::VirtualK2::Pattern::Ramp, nullptr);
    dmhost::Readout readout;
    readout.binX = readout.binY = 2;
    readout.right = 64;
    readout.bottom = 32;
    const auto image = camera.expose(readout, 0);
    // A 64 x 32 area binned by 2 gives 32 x 16 pixels of 4-byte floats.
    ASSERT_EQ(image.bytes->size(), 32u * 16 * 4);
    float last = 0;
    std::memcpy(&last, image.bytes->data() + image.bytes->size() - 4, 4);
    // The last pixel sits at row 15, column 31, and is expected to hold 15 * 4096 + 31.
    EXPECT_EQ(last, 15 * 4096 + 31);
    readout.readMode = 3;
    readout.processing = 1;
    readout.bytes = true;
    const auto frame = camera.startStack(readout).frame(2);
    ASSERT_EQ(frame.bytes->size(), 32u * 16);
    // With bytes set, each pixel is one byte, and frame 2's last pixel is expected at row + column
    // + frame wrapped to 8 bits, which is 48.
    EXPECT_EQ(frame.bytes->back(), (15 + 31 + 2) & 255);
    // check is false for an area that fits the sensor and true once the right edge lies at 5000.
    EXPECT_FALSE(camera.check(readout));
    readout.right = 5000;
    EXPECT_TRUE(camera.check(readout));
}

// The truth of a scene comes once per exposure: a single image, or a stack whatever its frames; live-view
// frames have none. The stack's truth is of the microscope as the stack starts.
TEST(DmHostCameraTest, EachExposureButNoViewFrameTellsItsTruth) {
    vmic::Microscope microscope;
    dmhost::VirtualK2 camera(microscope.config(), dmhost::VirtualK2::Pattern::Scene,
                             std::make_unique<vmic::LocalState>(microscope));
    std::vector<vmic::EmImageTruth> truths;
    camera.onEmTruth([&truths](const vmic::EmImageTruth& truth) { truths.push_back(truth); });
    dmhost::Readout readout;
    readout.exposure = 0.1;
    readout.right = 64;
    readout.bottom = 48;
    camera.expose(readout, 0);
    ASSERT_EQ(truths.size(), 1u);

    dmhost::Readout view = readout;
    view.view = true;
    for (std::uint64_t k = 0; k < 3; ++k) camera.expose(view, k);
    EXPECT_EQ(truths.size(), 1u);

    // Setting a defocus of -3e-6 m before the stack makes the stack's truth differ from the single
    // image's by far more than 1000 Å.
    microscope.handle(vmic::TemRequest(TEM_SET_DEFOCUS, -3e-6));
    const auto stack = camera.startStack(readout);
    for (std::uint64_t k = 0; k < 4; ++k) stack.frame(k);
    ASSERT_EQ(truths.size(), 2u);
    EXPECT_NEAR(truths[1].defocusAngstrom, microscope.trueDefocusAngstrom(), 1.0);
    EXPECT_GT(truths[1].defocusAngstrom, truths[0].defocusAngstrom + 1000.0);
}

}  // namespace
