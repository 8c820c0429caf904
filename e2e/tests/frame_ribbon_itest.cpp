// The operator program's main frame on the virtual microscope: its ribbon commands as the TEM server receives
// them, their busy texts, the acquire sequencer with and without flat-field correction, and closing while
// work runs. The frame is the program's own, with its fifteen modules; the servers run in the test's process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/FrameRig.h"
#include "talmera4/console/RibbonLayout.h"

namespace {

// A TEM request as the table states it: code, value1, flag, low-dose mode.
struct Sent {
    // Every request in the table is compared on all four fields, so a short entry such as {49}
    // still requires value1, flag and mode to be zero.
    int32_t command;
    double value1 = 0.0;
    int flag = 0;
    int32_t mode = 0;
};

// The before step runs ahead of the request log being cleared, so the requests it makes itself are
// not counted. An empty sent list means the command must reach the TEM with no request at all.
struct CommandCase {
    const char* name;
    std::function<void(FrameRig&)> before;
    int id;
    std::vector<Sent> sent;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
    return out << c.name;
}

class RibbonTem : public FrameRig, public testing::WithParamInterface<CommandCase> {};

// The sizes are asserted first, so the loop can index both lists without leaving their range.
// Requests are matched in order, one to one.
TEST_P(RibbonTem, SendsExactlyTheseRequests) {
    const CommandCase& c = GetParam();
    if (c.before) c.before(*this);
    instrument.microscope().requests().clear();
    Press(c.id);
    const std::vector<TemMessage> sent = TemRequests();
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].command, c.sent[i].command) << i;
        EXPECT_DOUBLE_EQ(sent[i].value1, c.sent[i].value1) << i;
        EXPECT_EQ(sent[i].flag, c.sent[i].flag) << i;
        EXPECT_EQ(sent[i].mode, c.sent[i].mode) << i;
    }
}

// Sets the current defocus before the press. From -1e-6 the table expects a read with code 12 and
// then a set at -0.5e-6 for over-focus and -1.5e-6 for under-focus, a default step of 0.5e-6
// either way.
std::function<void(FrameRig&)> Defocus(double metres) {
    return [metres](FrameRig& f) { f.SetMicroscope(TEM_SET_DEFOCUS, metres); };
}
// Sets the low-dose mode the next-mode command starts from. The table expects one query and then a
// set: 0 goes to 1, 1 to 3, 3 back to 0, and mode 2 gets the query alone.
std::function<void(FrameRig&)> Mode(int32_t mode) {
    return [mode](FrameRig& f) { f.SetLowDoseMode(mode); };
}
// Fixes defocus at -1e-6 so the typed step is applied to a known value. " 250nm" gives -1e-6 +
// 0.25e-6 = -0.75e-6, so a leading space and the unit are accepted. "nan" and an empty text send
// nothing, not even the read.
std::function<void(FrameRig&)> StepText(const char* text) {
    return [text](FrameRig& f) {
        f.SetMicroscope(TEM_SET_DEFOCUS, -1e-6);
        f.frame->Ribbon.SetEditText(ID_RIBFUNC_DFSTEP, text);
    };
}
// From 0.5 the table expects 0.51 and 0.49, a step of 0.01 in either direction.
std::function<void(FrameRig&)> Intensity(double value) {
    return [value](FrameRig& f) { f.SetMicroscope(TEM_SET_INTENSITY, value); };
}

// The name lambda turns each case's name into its test name, so every name must be unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, RibbonTem,
    testing::Values(
        CommandCase{"OverFocus", Defocus(-1e-6), ID_RIBFUNC_DFINCREASE, {{12, 0}, {22, -0.5e-6}}},
        CommandCase{"UnderFocus", Defocus(-1e-6), ID_RIBFUNC_DFDECREASE, {{12, 0}, {22, -1.5e-6}}},
        CommandCase{"OverFocusStep250", StepText(" 250nm"), ID_RIBFUNC_DFINCREASE, {{12, 0}, {22, -0.75e-6}}},
        CommandCase{"OverFocusNanStep", StepText("nan"), ID_RIBFUNC_DFINCREASE, {}},
        CommandCase{"UnderFocusEmptyStep", StepText(""), ID_RIBFUNC_DFDECREASE, {}},
        CommandCase{"NextFromSearch", Mode(0), ID_RIBFUNC_NEXTLDMODE, {{49}, {48, 0, 0, 1}}},
        CommandCase{"NextFromFocus", Mode(1), ID_RIBFUNC_NEXTLDMODE, {{49}, {48, 0, 0, 3}}},
        CommandCase{"NextFromExposure", Mode(3), ID_RIBFUNC_NEXTLDMODE, {{49}, {48, 0, 0, 0}}},
        CommandCase{"NextFromMode2", Mode(2), ID_RIBFUNC_NEXTLDMODE, {{49}}},
        CommandCase{"Search", Mode(3), ID_RIBFUNC_LDSEARCH, {{48, 0, 0, 0}}},
        CommandCase{"Focus", nullptr, ID_RIBFUNC_LDFOCUS, {{48, 0, 0, 1}}},
        CommandCase{"Exposure", nullptr, ID_RIBFUNC_LDEXPOSURE, {{48, 0, 0, 3}}},
        CommandCase{"Blank", nullptr, ID_RIBFUNC_BLANK, {{38, 0, 1}}},
        CommandCase{"Unblank", nullptr, ID_RIBFUNC_UNBLANK, {{38, 0, 0}}},
        CommandCase{"Increase", Intensity(0.5), ID_RIBFUNC_TEMINTINCREASE, {{34}, {35, 0.51}}},
        CommandCase{"Decrease", Intensity(0.5), ID_RIBFUNC_TEMINTDECREASE, {{34}, {35, 0.49}}},
        CommandCase{"Lift", nullptr, ID_RIBFUNC_SCREENLIFT, {{26}}},
        CommandCase{"Lower", nullptr, ID_RIBFUNC_SCREENLOWER, {{25}}},
        CommandCase{"OpenValves", nullptr, ID_RIBFUNC_COLVALVE, {{46}}},
        CommandCase{"CloseValves", nullptr, ID_RIBFUN_COLVALVECLOSE, {{45}}},
        CommandCase{"SetRef", nullptr, ID_RIBFUNC_SETHOLEREF, {}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Only the defocus read fails here. The test checks that no set follows it and that the single
// error row names code 12.
TEST_F(FrameRig, AFailedTemRequestSendsNoSetAndSaysSo) {
    instrument.microscope().faults().failCommand(TEM_GET_DEFOCUS);
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBFUNC_DFINCREASE);
    for (const TemMessage& message : TemRequests()) EXPECT_NE(message.command, TEM_SET_DEFOCUS);
    EXPECT_EQ(Rows(frame->Output.Error, errors),
              std::vector<std::string>{"TEM Server returns an error for command 12."});
}

// A command whose request the program's own close cuts sends nothing and reports no server error, as a get
// and a set alike.
TEST_F(FrameRig, ACommandCutByTheCloseSaysNothingOfAServerError) {
    // Shutdown cuts the TEM link before the three presses. Blank sends only a set, over-focus a
    // read and then a set, and lift a single command. With the link cut, none of them may reach
    // the server or log an error row.
    const int errors = frame->Output.Error.Model.GetCount();
    instrument.microscope().requests().clear();
    frame->Tem.Shutdown();
    for (int id : {ID_RIBFUNC_BLANK, ID_RIBFUNC_DFINCREASE, ID_RIBFUNC_SCREENLIFT}) Press(id);
    EXPECT_TRUE(TemRequests().empty());
    EXPECT_EQ(Rows(frame->Output.Error, errors), std::vector<std::string>{});
}

// A busy state held by the module's own flags, a command, and the one line it logs; nothing reaches the TEM
// except the low-dose query of Center (beam).
struct BusyCase {
    // A channel of "Error" selects the Error list; any other text selects the Result list.
    const char* name;
    std::function<void(CMainFrame&)> hold;
    int id;
    const char* channel;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const BusyCase& c) {
    return out << c.name;
}

// The hold lambdas only raise flags and start no thread, so every module's flag and the sequencer
// flag are cleared here. This keeps the fixture's teardown from finding them still set.
class RibbonBusy : public FrameRig, public testing::WithParamInterface<BusyCase> {
protected:
    ~RibbonBusy() override {
        for (CFunction* module : frame->Context.Modules) module->IsRunning = 0;
        frame->SequencerRunning = false;
    }
};

// Mode 1 is set before the hold. The beam-center case depends on it, since its text states the
// command works only in search mode. Only rows added after the count taken here are compared, and
// they must be exactly the one expected text.
TEST_P(RibbonBusy, LogsTheTextAndStartsNothing) {
    const BusyCase& c = GetParam();
    SetLowDoseMode(1);
    if (c.hold) c.hold(*frame);
    COutputList& list = std::string(c.channel) == "Error" ? frame->Output.Error : frame->Output.Result;
    const int before = list.Model.GetCount();
    Press(c.id);
    EXPECT_EQ(Rows(list, before), std::vector<std::string>{c.text});
    for (const TemMessage& message : TemRequests()) EXPECT_EQ(message.command, TEM_GET_LOW_DOSE_MODE);
}

// Sets each listed module's running flag directly, giving a busy state without any worker running.
std::function<void(CMainFrame&)> Busy(std::vector<ModuleId> ids) {
    return [ids](CMainFrame& frame) {
        for (ModuleId id : ids) frame.Context.Modules[id]->IsRunning = 1;
    };
}

// The refusal logged by the five commands that need the live view when the TV camera's flag is
// down.
const char* const kTvOff = "TVCamera isn't running. Start TV Camera first.";

// Texts are compared verbatim, spelling included, against what the program logs. The cases with
// two modules raise the TV camera as well, so the command gets past its live-view check and
// reaches the busy check.
INSTANTIATE_TEST_SUITE_P(
    Texts, RibbonBusy,
    testing::Values(
        BusyCase{"PreviewWhileFocusing", Busy({ModuleCTFFind}), ID_RIBFUNC_TVCAM, "Error",
                 "You are doing auto-focusing, and can NOT turn off the TV camera now."},
        BusyCase{"PreviewOff", Busy({ModuleTVCam}), ID_RIBFUNC_TVCAM, "Result", "Turn off TVCamera."},
        BusyCase{"PreviewWhileEm", Busy({ModuleEMCam}), ID_RIBFUNC_TVCAM, "Error",
                 "EMCamera is running. Fialed to start TVCamera."},
        BusyCase{"AcquireWhileEm", Busy({ModuleEMCam}), ID_RIBFUNC_EMCAM, "Error",
                 "Another EMCamera is running. Fialed to a new EMCamera thread."},
        BusyCase{"AcquireWhileSequencer", [](CMainFrame& f) { f.SequencerRunning = true; }, ID_RIBFUNC_EMCAM,
                 "Error", "Another EMCamera is running. Fialed to a new EMCamera thread."},
        BusyCase{"AcquireWhileTv", Busy({ModuleTVCam}), ID_RIBFUNC_EMCAM, "Error",
                 "TVCamera is running. Fialed to start EMCamera."},
        BusyCase{"AcquireWhileGainDark", Busy({ModuleFlatField}), ID_RIBFUNC_EMCAM, "Error",
                 "Gain&Dark acquisition is running. Failed to start EMCamera."},
        BusyCase{"PreviewWhileSequencer", [](CMainFrame& f) { f.SequencerRunning = true; }, ID_RIBFUNC_TVCAM,
                 "Error", "EMCamera is running. Fialed to start TVCamera."},
        BusyCase{"DefocusWhileEm", Busy({ModuleEMCam}), ID_RIBFUNC_EMCAMDEFOCUS, "Error",
                 "EM camera is acquiring image. Pleasure measure defocus later."},
        BusyCase{"DefocusWhileSequencer", [](CMainFrame& f) { f.SequencerRunning = true; },
                 ID_RIBFUNC_EMCAMDEFOCUS, "Error",
                 "EM camera is acquiring image. Pleasure measure defocus later."},
        BusyCase{"DefocusWithoutImage", nullptr, ID_RIBFUNC_EMCAMDEFOCUS, "Error",
                 "No acquired image to determine defocus"},
        BusyCase{"SaveWhileSequencer", [](CMainFrame& f) { f.SequencerRunning = true; }, ID_RIBFUNC_SAVE,
                 "Error", "EM camera is acquiring image. Please save the image later."},
        BusyCase{"DetermineTvOff", nullptr, ID_RIBFUNC_CTFFIND, "Error", kTvOff},
        BusyCase{"DetermineWhileFocusing", Busy({ModuleTVCam, ModuleCTFFind}), ID_RIBFUNC_CTFFIND, "Error",
                 "Another CTF determination is running. Please wait."},
        BusyCase{"ZeroTvOff", nullptr, ID_RIBFUNC_FOCUSZERO, "Error", kTvOff},
        BusyCase{"ZeroWhileFocusing", Busy({ModuleTVCam, ModuleCTFFind}), ID_RIBFUNC_FOCUSZERO, "Error",
                 "Another focusing is running. Please wait."},
        BusyCase{"BacklashTwice", Busy({ModuleBacklash}), ID_RIBFUNC_BACKLASH, "Error",
                 "Another backlash is running. Please wait."},
        BusyCase{"HoleCenterTvOff", nullptr, ID_RIBFUNC_CENTERHOLE, "Error", kTvOff},
        BusyCase{"HoleCenterWhileNext", Busy({ModuleTVCam, ModuleFindHole}), ID_RIBFUNC_CENTERHOLE, "Error",
                 "\"Hole Search\" refused to start."},
        BusyCase{"BeamCenterTvOff", nullptr, ID_RIBFUNC_CENTERBEAM, "Error", kTvOff},
        BusyCase{"BeamCenterInFocusMode", Busy({ModuleTVCam}), ID_RIBFUNC_CENTERBEAM, "Error",
                 "Not search mode. This only works in search mode and diffration mode."},
        BusyCase{"ToScreenTvOff", nullptr, ID_RIBCAL_TOSCREEN, "Error", kTvOff},
        BusyCase{"GainDarkWhileTv", Busy({ModuleTVCam}), ID_RIBCAL_DARKGAIN, "Error",
                 "TVCamera is running. Fialed to start Gain&Dart acquistion."},
        BusyCase{"GainDarkWhileEm", Busy({ModuleEMCam}), ID_RIBCAL_DARKGAIN, "Error",
                 "EMCamera is running. Fialed to start Gain&Dart acquistion."},
        BusyCase{"GainDarkTwice", Busy({ModuleFlatField}), ID_RIBCAL_DARKGAIN, "Error",
                 "Another Gain&Dart acquistion is running. Fialed to start a new one."},
        BusyCase{"ManualCalibration", nullptr, ID_RIBCAL_TOSCREENMANUAL, "Result",
                 "Start manual calibration. Calibrate X axis first."}),
    [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

}  // namespace
