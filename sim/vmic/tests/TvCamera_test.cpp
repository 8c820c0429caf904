// The TV camera keeps the specimen's view of the last few states: a frame must come out exactly as a camera
// that renders it afresh makes it, whatever changed in between.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/vmic/Cameras.h"
#include "sim/vmic/Microscope.h"

namespace vmic {
namespace {

// The full 1024 x 1024 read at binning 2 gives a 512 x 512 frame, the same command the base state
// is always rendered with.
CameraCommand TvCommand() {
    CameraCommand command;
    command.exposureMs = 50;
    command.right = command.bottom = 1023;
    command.binX = command.binY = 2;
    return command;
}

// Bit values, so a change shows in the current view exactly when its bits and the view's bits
// overlap; kBoth is kSearch | kFocus.
enum Shows { kSearch = 1, kFocus = 2, kBoth = 3 };  // the views in which a change shows

struct Change {
    std::string name;
    Shows shows;
    std::function<void(Snapshot&, CameraCommand&)> apply;
};

// The parameter is the low-dose mode the base state is rendered in: 0 gives the search view, any
// other value the focus view.
class TvFrameCache : public ::testing::TestWithParam<int32_t> {};

TEST_P(TvFrameCache, AFrameAfterAnyChangeIsTheFreshlyRenderedOne) {
    // Each change alters either the snapshot or the command starting from the base, and its shows
    // field says in which views the frame must differ from the base.
    const Change changes[] = {
        {"stage x", kBoth, [](Snapshot& s, CameraCommand&) { s.stageX += 0.3e-6; }},
        {"stage y", kBoth, [](Snapshot& s, CameraCommand&) { s.stageY -= 0.3e-6; }},
        {"height and tilt", kBoth, [](Snapshot& s, CameraCommand&) { s.stageZ += 0.5e-6, s.tiltDeg = 20.0; }},
        {"defocus", kFocus, [](Snapshot& s, CameraCommand&) { s.defocus -= 0.5e-6; }},
        {"high tension", kFocus, [](Snapshot& s, CameraCommand&) { s.highTensionKv = 200; }},
        {"diffraction shift", kSearch, [](Snapshot& s, CameraCommand&) { s.diffShiftX += 20 * 1.6e-6; }},
        {"intensity", kBoth, [](Snapshot& s, CameraCommand&) { s.intensity += 0.1; }},
        {"blank", kBoth, [](Snapshot& s, CameraCommand&) { s.beamOnCamera = false; }},
        {"read area", kBoth,
         [](Snapshot&, CameraCommand& c) { c.left = c.top = 256, c.right = c.bottom = 767; }},
        {"exposure", kBoth, [](Snapshot&, CameraCommand& c) { c.exposureMs = 80; }},
        {"low-dose mode", kBoth, [](Snapshot& s, CameraCommand&) { s.lowDoseMode = 1 - s.lowDoseMode; }},
    };
    const Microscope microscope;
    Snapshot base = microscope.snapshot();
    base.lowDoseMode = GetParam();
    // For example, defocus has kFocus (2) and the search view is kSearch (1): 2 & 1 is 0, so in
    // search mode the changed frame must equal the base frame.
    const Shows view = GetParam() == 0 ? kSearch : kFocus;
    const TvCamera camera(microscope.config());
    uint64_t frame = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Snapshot state = base;
        CameraCommand command = TvCommand();
        change.apply(state, command);
        // Rendering the base first makes the camera hold the base state, so the next render goes
        // from the held state to the changed one.
        camera.render(base, TvCommand(), frame);  // the base state is the one held
        ++frame;
        const auto changed = camera.render(state, command, frame);
        EXPECT_EQ(changed, TvCamera(microscope.config()).render(state, command, frame));
        // Both frames use the same frame number and so the same noise; any difference comes from
        // content alone.
        EXPECT_EQ(changed != TvCamera(microscope.config()).render(base, TvCommand(), frame),
                  (change.shows & view) != 0);
        // and back: the base state again, held since before the change
        ++frame;
        // Returning to the base after the change has to give the fresh base frame too, not the
        // changed one still held.
        EXPECT_EQ(camera.render(base, TvCommand(), frame),
                  TvCamera(microscope.config()).render(base, TvCommand(), frame));
    }
}

// The state stays the same, so the held view is reused; frame 8 must still differ from frame 7
// through its noise, and repeating frame 7 must reproduce it bit for bit.
TEST_P(TvFrameCache, EachFrameHasNoiseOfItsOwn) {
    const Microscope microscope;
    Snapshot state = microscope.snapshot();
    state.lowDoseMode = GetParam();
    const TvCamera camera(microscope.config());
    const auto first = camera.render(state, TvCommand(), 7);
    EXPECT_NE(first, camera.render(state, TvCommand(), 8));
    EXPECT_EQ(first, camera.render(state, TvCommand(), 7));
}

INSTANTIATE_TEST_SUITE_P(SearchAndFocus, TvFrameCache, ::testing::Values(0, 1));

}  // namespace
}  // namespace vmic
