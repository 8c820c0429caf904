/*
 * Runs CAutomation's procedure thread against the fake TEM server of FakeTemFixture. Each test
 * writes a Procedure.ini into the program's setting folder, loads it, selects an entry in the
 * pane's combo and presses the ribbon's run button. The thread asks the fake for the low-dose
 * mode, runs the step list chosen by that mode with scripted modules and special steps, and logs
 * its progress. Pause, Resume, Stop, BeginClose and OnClose are driven through the ribbon or
 * called directly; tests then check the logged rows, module run counts, the requests the fake
 * received and how often OnFailure was called. The gate and gatedStarted events hold a module's
 * worker inside its step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "support/FakeTemFixture.h"
#include "talmera4/console/Automation.h"
#include "talmera4/console/RibbonLayout.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/ScriptedModule.h"

namespace {

// A module whose Start itself blocks until released, so the procedure thread stays inside its step.
class BlockingStartModule final : public CFunction {
public:
    // Registers under ModuleFlatField, so a procedure step for that module reaches this class.
    explicit BlockingStartModule(ModuleContext& context) : CFunction(context, ModuleFlatField) {}
    void Init() override { Register(); }
    // Blocks inside Start itself, not in a worker, so the procedure thread is held within its step
    // call. Entered is auto-reset, so each Start can be awaited once.
    bool Start() override {
        Entered.Set();
        Release.Wait();
        return StartWorker([] {});
    }
    win::Event Entered{win::EventReset::Auto};
    // Manual reset: once set, later Starts pass straight through, which the second run in the
    // refusal test relies on.
    win::Event Release{win::EventReset::Manual};
};

class ProcedureEngineTest : public FakeTemFixture {
protected:
    ProcedureEngineTest() {
        tv.Init();
        gated.Init();
        counted.Init();
        display.Init();
        // The gated module's default step signals that it has begun, then blocks until the test
        // opens the gate.
        gated.Work = [this](int) {
            gatedStarted.Set();
            gate.Wait();
        };
        // The ribbon is loaded before Create, which binds the automation to it.
        LoadRibbon(ribbon);
        automation.Create(ribbon);
        automation.OnFailure = [this] { ++failures; };
    }
    ~ProcedureEngineTest() override {
        // Opens the gate first, so a worker still inside gated's Work can end and OnClose does not
        // wait on it forever.
        gate.Set();
        automation.OnClose();
    }

    void Load(const std::string& text) {
        const auto path = win::ProgramPath("\\setting\\Procedure.ini");
        std::filesystem::create_directories(path.parent_path());
        // Written in binary, so the text reaches the file byte for byte, without newline
        // translation.
        std::ofstream(path, std::ios::binary) << text;
        // A failed assertion here returns from Load only; the calling test goes on.
        ASSERT_TRUE(automation.LoadProcedures());
    }
    void Go(int entry = 0) {
        // Selects the procedure entry, then presses the run button, which starts the procedure
        // thread.
        automation.Pane.Combo.SelectByUser(entry);
        ribbon.Press(ID_RIBFUNC_AUTORUN);
    }
    size_t Rows(const std::string& text) const {
        const auto rows = log_.Rows();
        // Counts rows whose text matches exactly, on any channel.
        return std::count_if(rows.begin(), rows.end(),
                             [&](const RecordingLog::Row& r) { return r.text == text; });
    }
    // The procedure thread logged its end that many times in all, and has ended.
    bool Finished(size_t times = 1) {
        // Waits until the finish row has appeared at least `times` times in all, then gives each
        // procedure thread up to 30 s to end.
        if (!WaitUntil([&] { return Rows("Procedure has finished.") >= times; })) return false;
        for (auto& procedure : automation.ProcedureList) {
            if (!procedure.thread.Wait(30000)) return false;
        }
        return true;
    }
    std::vector<TemMessage> Requests(int32_t command) const {
        std::vector<TemMessage> found;
        // Keeps the fake's requests with this command, in the order received.
        for (const auto& request : fake_.Requests()) {
            if (request.command == command) found.push_back(request);
        }
        return found;
    }
    std::string PauseLabel() const { return ribbon.FindById(ID_RIBFUNC_AUTORUNPAUSE)->label; }
    // Every procedure thread has ended.
    bool Ended() {
        for (auto& procedure : automation.ProcedureList) {
            if (!procedure.thread.Wait(30000)) return false;
        }
        return automation.FirstAlive() == nullptr;
    }
    // The rows from the procedure's start on, as "Channel: text".
    std::vector<std::string> RowsSinceStart() const {
        std::vector<std::string> rows;
        for (const auto& row : log_.Rows()) {
            // rfind at position 0 tests for the prefix; clearing on each match keeps only the rows
            // from the latest start.
            if (row.text.rfind("Start the automation procedure: ", 0) == 0) rows.clear();
            rows.push_back(row.channel + ": " + row.text);
        }
        return rows;
    }

    // Before the modules, whose workers wait on them, so they outlive the workers.
    win::Event gate{win::EventReset::Manual};
    win::Event gatedStarted{win::EventReset::Manual};
    ScriptedModule tv{context_, ModuleTVCam};
    ScriptedModule gated{context_, ModuleEMCam};  // runs until gate opens
    ScriptedModule counted{context_, ModuleShowImage};
    ScriptedModule display{context_, ModuleSaveImage};
    ui::Ribbon ribbon;
    CAutomation automation{context_};
    std::atomic<int> failures{0};  // OnFailure calls
};

// Procedure "Grid" whose S list runs the gated module and then the counted one.
const char* const kGatedThenCounted = "[START] \"Grid\"\nS 0002 1 1\nS 0004 1 1\n[END]\n";

TEST_F(ProcedureEngineTest, PauseHoldsTheNextStepUntilResume) {
    Load(kGatedThenCounted);
    Go();
    // Pause is pressed only once gated's worker is inside its step.
    ASSERT_TRUE(gatedStarted.Wait(30000));
    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    EXPECT_EQ(PauseLabel(), "Resume");
    EXPECT_EQ(automation.ProcedurePaused, 1);
    EXPECT_EQ(Rows("\"Grid\" is paused."), 1u);
    gate.Set();
    ASSERT_TRUE(WaitUntil([&] { return automation.AwaitsResume(); }));  // past the step, before the next
    // The pause holds the next step, so the counted module has not run.
    EXPECT_EQ(counted.Runs, 0);

    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    EXPECT_EQ(PauseLabel(), "Pause");
    EXPECT_EQ(Rows("\"Grid\" is resumed."), 1u);
    EXPECT_TRUE(WaitUntil([&] { return counted.Runs >= 1; }));
    // Stops once the counted step has run, which logs a single stopped row and ends the thread.
    ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
    EXPECT_EQ(Rows("\"Grid\" is stopped."), 1u);
    EXPECT_TRUE(Finished());
}

TEST_F(ProcedureEngineTest, StopWhilePausedEndsWithoutTheNextStep) {
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(gatedStarted.Wait(30000));
    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    gate.Set();
    // Waits for the gated step to end while the pause holds the thread before its next step.
    ASSERT_TRUE(WaitUntil([&] { return gated.IsRunning == 0; }));
    ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
    EXPECT_EQ(PauseLabel(), "Pause");
    // Stop also clears the pause and sets the button back to Pause.
    EXPECT_EQ(automation.ProcedurePaused, 0);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(counted.Runs, 0);
    EXPECT_EQ(gated.Runs, 1);
    // A second Stop finds no thread and says so once.
    ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
    EXPECT_EQ(Rows("No procedure thread is running."), 1u);
}

TEST_F(ProcedureEngineTest, BreakAsTheFirstStepEndsAfterOnePass) {
    // The Break first step ends the run after one pass: one mode query, no counted run, and the
    // start row followed by a final Result row.
    Load("[START] \"Grid\"\nS 1002 0 1\nS 0004 1 1\n[END]\n");
    Go();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(counted.Runs, 0);
    EXPECT_EQ(Requests(TEM_GET_LOW_DOSE_MODE).size(), 1u);
    const auto rows = log_.Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 2].text, "Start the automation procedure: Grid");
    EXPECT_EQ(rows.back().channel, "Result");
}

// The module's stop request ends the procedure after its step, and a pause asked for during that step does
// not hold the ending thread.
TEST_F(ProcedureEngineTest, AModulesStopRequestEndsTheProcedureAlsoWhenPaused) {
    gated.Work = [this](int) {
        gatedStarted.Set();
        gate.Wait();
        // The stop request is raised only after the gate opens, while the pause pressed during the
        // step is already in place.
        gated.StopProcedure = 1;
    };
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(gatedStarted.Wait(30000));
    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    gate.Set();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(counted.Runs, 0);
    // The request is cleared once the run ends, and a later Pause finds no thread.
    EXPECT_EQ(gated.StopProcedure, 0);
    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    EXPECT_EQ(Rows("No procedure thread is running."), 1u);
}

TEST_F(ProcedureEngineTest, AFailedLiveViewEndsTheProcedureWhicheverModuleRan) {
    // Raises the live view's stop request from inside another module's step.
    gated.Work = [this](int) { tv.StopProcedure = 1; };
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(gated.Runs, 1);
    EXPECT_EQ(counted.Runs, 0);
    EXPECT_EQ(tv.StopProcedure, 0);
}

TEST_F(ProcedureEngineTest, AStopRequestLeftBeforeTheRunIsNotTheRunsOwn) {
    // A stop request left over from before the run does not end it: one set-mode request and two
    // mode queries show that a second pass ran.
    tv.StopProcedure = 1;
    Load("[START] \"Grid\"\nS 0004 0 1\nS 1003 0 1 3\nE 1002 0 1\n[END]\n");
    Go();
    ASSERT_TRUE(Finished());
    ASSERT_EQ(Requests(TEM_SET_LOW_DOSE_MODE).size(), 1u);
    EXPECT_EQ(Requests(TEM_GET_LOW_DOSE_MODE).size(), 2u);
}

// A procedure stopped by a failure says that it stopped and why, not that it finished, and reports the
// failure (the headless program then exits with status 1).
TEST_F(ProcedureEngineTest, ATemErrorAtTheModeQueryStopsTheProcedureAsAFailure) {
    // With the mode query failing, no module runs, OnFailure is called once, and exactly three
    // rows follow the start.
    fake_.FailCommand(TEM_GET_LOW_DOSE_MODE);
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(WaitUntil([&] { return failures > 0; }));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(
        RowsSinceStart(),
        (std::vector<std::string>{
            "Result: Start the automation procedure: Grid",
            "Error: TEM Server returns an error. The automation is stoped.",
            "Error: \"Grid\" has stopped after a failure: the TEM server did not answer the low-dose-mode "
            "query."}));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(gated.Runs + counted.Runs, 0);
}

TEST_F(ProcedureEngineTest, ALiveViewFailureStopsTheProcedureWithItsReason) {
    gated.Work = [this](int) {
        // The reason passed here reappears at the end of the final Error row, and no finish row is
        // logged.
        tv.StopProcedureForFailure("TV Camera returns an SOCKET error and is stopped.");
    };
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(WaitUntil([&] { return failures > 0; }));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(
        RowsSinceStart().back(),
        "Error: \"Grid\" has stopped after a failure: TV Camera returns an SOCKET error and is stopped.");
    EXPECT_EQ(Rows("Procedure has finished."), 0u);
    EXPECT_EQ(gated.Runs, 1);
    EXPECT_EQ(counted.Runs, 0);
}

// The end of a module's work (the hole search at its last hole), Break and Stop are no failures.
TEST_F(ProcedureEngineTest, EndsThatAreNoFailureSayTheProcedureFinished) {
    const struct {
        const char* what;
        const char* procedure;
        std::function<void()> end;
    } cases[] = {
        {"the module's stop request", kGatedThenCounted, [this] { gated.StopProcedure = 1; }},
        {"Break", "[START] \"Grid\"\nS 0002 1 1\nS 1002 0 1\n[END]\n", [] {}},
        {"Stop", kGatedThenCounted,
         [this] { context_.Dispatcher.Post([this] { ribbon.Press(ID_RIBFUNC_AUTORUNSTOP); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t finished = Rows("Procedure has finished.");
        // Captures c by reference, which stays valid because cases lives until the loop ends; Work
        // is replaced for each case.
        gated.Work = [&c](int) { c.end(); };
        Load(c.procedure);
        Go();
        ASSERT_TRUE(WaitUntil([&] {
            // Runs posted work on this thread, which carries out the Stop case's button press.
            context_.Dispatcher.RunPending();
            return Rows("Procedure has finished.") > finished;
        }));
        ASSERT_TRUE(Ended());
    }
    // None of the three endings called OnFailure.
    EXPECT_EQ(failures, 0);
}

TEST_F(ProcedureEngineTest, TheLowDoseModeChoosesTheList) {
    Load("[START] \"Grid\"\nS 0002 1 1\nS 1002 0 1\nF 0004 1 1\nF 1002 0 1\nE 0005 1 1\nE 1002 0 1\n[END]\n");
    // Opens the gate at once, so gated's Work returns without blocking.
    gate.Set();
    struct Case {
        int32_t mode;
        int search, focus, exposure;
    };
    // Worked cases: modes 0, 1, 2 and 3 pick the S, F, F and E list, each list ends with its
    // Break, and Finished(i + 1) counts the finish rows of all runs so far.
    const Case cases[] = {{2, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, {3, 0, 0, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int before[] = {gated.Runs, counted.Runs, display.Runs};
        fake_.LowDoseMode = cases[i].mode;
        Go();
        ASSERT_TRUE(Finished(i + 1));
        EXPECT_EQ(gated.Runs - before[0], cases[i].search) << cases[i].mode;
        EXPECT_EQ(counted.Runs - before[1], cases[i].focus) << cases[i].mode;
        EXPECT_EQ(display.Runs - before[2], cases[i].exposure) << cases[i].mode;
    }
}

TEST_F(ProcedureEngineTest, AModeOfFourRepeatsThePreviousList) {
    // The first run sets the mode that the next query returns to 4, and the second run raises the
    // stop request: the S list runs twice, with two mode queries, and the F list never runs.
    gated.Work = [this](int run) {
        if (run == 1) fake_.LowDoseMode = 4;
        if (run == 2) gated.StopProcedure = 1;
    };
    Load("[START] \"Grid\"\nS 0002 1 1\nF 0004 1 1\n[END]\n");
    Go();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(gated.Runs, 2);
    EXPECT_EQ(counted.Runs, 0);
    EXPECT_EQ(Requests(TEM_GET_LOW_DOSE_MODE).size(), 2u);
}

TEST_F(ProcedureEngineTest, AFirstModeOutsideZeroToThreeRunsNoListAndIsLoggedOnce) {
    // Mode 7 is queried at least three times but logged once, and no list ends the run; setting
    // mode 0 lets the S list's Break finish it.
    fake_.LowDoseMode = 7;
    Load("[START] \"Grid\"\nS 1002 0 1\nF 1002 0 1\nE 1002 0 1\n[END]\n");
    Go();
    ASSERT_TRUE(WaitUntil([&] { return Requests(TEM_GET_LOW_DOSE_MODE).size() >= 3; }));
    EXPECT_EQ(Rows("The low-dose mode 7 has no step list. No step is run until the mode is 0-3."), 1u);
    EXPECT_EQ(Rows("Procedure has finished."), 0u);
    fake_.LowDoseMode = 0;
    EXPECT_TRUE(Finished());
}

// A lower bound only: a pass whose steps all did nothing, or took no time, waits before it asks for the
// mode again, so that a loop of instant steps sends the microscope a few commands a second.
TEST_F(ProcedureEngineTest, APassWhoseStepsAllDidNothingWaitsBeforeAskingAgain) {
    const struct {
        const char* what;
        const char* steps;
    } cases[] = {
        {"no step enabled", "S 0002 0 0\n"},
        {"the module refuses", "S 0002 0 1\n"},
        {"the live view is off already", "S 1004 0 1\n"},
        {"a sleep of nothing", "S 1001 0 1 0\nS 0002 1 1\n"},
        {"instant steps", "S 1006 0 1\nS 1006 0 1\nS 1003 0 1 0\n"},
    };
    // Each case logs four mode queries, which means three idle waits between them, so the run must
    // take at least 3 × kIdlePassMs.
    gated.Refuse = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(std::string("[START] \"Grid\"\n") + c.steps + "[END]\n");
        const size_t before = Requests(TEM_GET_LOW_DOSE_MODE).size();
        const auto start = std::chrono::steady_clock::now();
        Go();
        ASSERT_TRUE(WaitUntil([&] { return Requests(TEM_GET_LOW_DOSE_MODE).size() >= before + 4; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(3 * CAutomation::kIdlePassMs));
        ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
        // Waits until no thread is alive, since loading is refused while a procedure still runs.
        ASSERT_TRUE(WaitUntil([&] { return automation.FirstAlive() == nullptr; }));
    }
    // The refusing module never counted a run in any case.
    EXPECT_EQ(gated.Runs, 0);
}

TEST_F(ProcedureEngineTest, SpecialStepsSendTheirRequests) {
    tv.Work = [this](int) { gate.Wait(); };
    // Starts the live view directly, its worker blocked on the gate, so it is running when the
    // procedure's steps reach it.
    ASSERT_TRUE(tv.Start());
    Load(
        "[START] \"Grid\"\nS 1005 0 1 2500\nS 1006 0 1\nS 1007 0 1 -12.5\nS 1004 0 1\nS 1001 0 1 1\n"
        "S 1003 0 1 2.998\nS 1003 0 1 2.9995\nS 1003 0 1 0\nS 1002 0 1\n[END]\n");
    Go();
    ASSERT_TRUE(Finished());
    const auto requests = fake_.Requests();
    // Seven requests: one mode query, then the defocus set from 2500 as -2500/1e9 with flag 0, the
    // reset, the tilt to -12.5, and three mode sets, where 2.998 is sent as mode 2, 2.9995 as 3
    // and 0 as 0.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].command, TEM_GET_LOW_DOSE_MODE);
    EXPECT_EQ(requests[1].command, TEM_SET_DEFOCUS);
    EXPECT_DOUBLE_EQ(requests[1].value1, -2500 / 1e9);
    EXPECT_EQ(requests[1].flag, 0);
    EXPECT_EQ(requests[2].command, TEM_RESET_DEFOCUS);
    EXPECT_EQ(requests[3].command, TEM_SET_STAGE_ALPHA);
    EXPECT_DOUBLE_EQ(requests[3].value1, -12.5);
    const int32_t modes[] = {2, 3, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[4 + i].command, TEM_SET_LOW_DOSE_MODE);
        EXPECT_EQ(requests[4 + i].mode, modes[i]);
    }
    // Stopping the live view sent it one stop request.
    EXPECT_EQ(tv.StopRequests, 1);  // the live view's one way to stop
}

TEST_F(ProcedureEngineTest, ParametersThatCannotBeUsedAreRefusedAndUnknownStepsSkipped) {
    Load(
        "[START] \"Grid\"\nS 1001 0 1 1e30\nS 1003 0 1 1e12\nS 1008 0 1 -1e20\nS 1234 0 1\nS 1001 0 1 -50\n"
        "S 1002 0 1\n[END]\n");
    Go();
    ASSERT_TRUE(Finished());
    std::vector<std::string> errors;
    for (const auto& row : log_.Rows()) {
        if (row.channel == "Error") errors.push_back(row.text);
    }
    // Only the three steps with extreme parameters log errors; the unknown step and the step with
    // -50 log none.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(
        errors[0].find("(step 1 of Search) has the parameter 1e+30, which cannot be used. It is skipped."),
        std::string::npos)
        << errors[0];
    EXPECT_EQ(
        errors[1],
        "\"GoTo Focus\" (step 2 of Search) has the parameter 1e+12, which cannot be used. It is skipped.");
    EXPECT_NE(errors[2].find("(step 3 of Search) has the parameter -1e+20"), std::string::npos) << errors[2];
    EXPECT_TRUE(Requests(TEM_SET_LOW_DOSE_MODE).empty());
}

TEST_F(ProcedureEngineTest, StepsKeepTheRibbonsBoundsAndALineOfTwoNumbersRuns) {
    Load(
        "[START] \"Grid\"\nS 1007 0 1 1000\nS 1007 0 1 -70\nS 1003 0 1 7\nS 1003 0 1 -2\nS 1001 0 1 nan\n"
        "S 1007 0 1 69.5\nS 1003 0 1 1\nS 1002 0 1\n[END]\n");
    // All eight lines load as steps; the bounds are checked when each step runs.
    ASSERT_EQ(automation.ProcedureList.at(0).search.size(), 8u);
    Go();
    ASSERT_TRUE(Finished());
    std::vector<std::string> errors;
    for (const auto& row : log_.Rows()) {
        if (row.channel == "Error") errors.push_back(row.text);
    }
    // The tilt bound excludes ±70 (69.5 is sent), the mode must be 0 to 3, and nan is refused;
    // only the valid tilt and mode reach the fake.
    const std::vector<std::string> expected = {
        "\"Tilt to 1000 degree\" (step 1 of Search) has the parameter 1000: the stage tilts only within 70 "
        "degrees. It is skipped.",
        "\"Tilt to -70 degree\" (step 2 of Search) has the parameter -70: the stage tilts only within 70 "
        "degrees. It is skipped.",
        "\"GoTo Focus\" (step 3 of Search) has the parameter 7: the low-dose modes are 0 to 3. It is "
        "skipped.",
        "\"GoTo Focus\" (step 4 of Search) has the parameter -2: the low-dose modes are 0 to 3. It is "
        "skipped.",
        "\"Sleep nanms\" (step 5 of Search) has the parameter nan, which cannot be used. It is skipped.",
    };
    EXPECT_EQ(errors, expected);
    const auto tilts = Requests(TEM_SET_STAGE_ALPHA);
    ASSERT_EQ(tilts.size(), 1u);
    EXPECT_DOUBLE_EQ(tilts[0].value1, 69.5);
    const auto modes = Requests(TEM_SET_LOW_DOSE_MODE);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].mode, 1);
}

TEST_F(ProcedureEngineTest, ChangeToProcedureSelectsTheEntryOnTheUserInterfaceThread) {
    Load(
        "[START] \"p0\"\nS 1008 0 1 2.9995\nS 1002 0 1\n[END]\n[START] \"p1\"\nS 1008 0 1 2.998\nS 1002 0 "
        "1\n[END]\n"
        "[START] \"p2\"\nS 1008 0 1 3\nS 1002 0 1\n[END]\n[START] \"p3\"\nF 1006 0 1\n[END]\n");
    EXPECT_EQ(automation.Pane.Tree.FindByPath("Search/Change to Procedure #02") != ui::kNoTreeItem, true);
    // Pairs of entry and entry selected afterwards: p0's 2.9995 selects 3, p1's 2.998 selects 2,
    // p2's 3 selects 3.
    const std::pair<int, int> cases[] = {{0, 3}, {1, 2}, {2, 3}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto [entry, selected] = cases[i];
        Go(entry);
        ASSERT_TRUE(Finished(i + 1));
        // The selection changes only when posted work runs on this thread, so until then the
        // started entry stays selected.
        EXPECT_EQ(automation.Pane.Combo.GetCurSel(), entry);
        context_.Dispatcher.RunPending();
        EXPECT_EQ(automation.Pane.Combo.GetCurSel(), selected) << entry;
    }
    EXPECT_NE(automation.Pane.Tree.FindByPath("Focus/Reset Defocus"), ui::kNoTreeItem);
}

TEST_F(ProcedureEngineTest, GoAndReloadAreRefusedUntilAStoppedThreadHasEnded) {
    // The stop is pressed while the thread is held inside Start, so it stays alive, and both Go
    // and reload are refused with one row each, leaving the procedure list as loaded.
    BlockingStartModule blocking(context_);
    blocking.Init();
    Load("[START] \"Grid\"\nS 0003 1 1\n[END]\n");
    Go();
    ASSERT_TRUE(blocking.Entered.Wait(30000));
    ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
    Go();
    EXPECT_EQ(Rows("\"Grid\" is still running. Failed to start a new thread."), 1u);
    automation.Pane.ContextMenu.ChooseByUser(CProcedurePane::ID_PROCEDURE_RELOAD);
    EXPECT_EQ(Rows("\"Grid\" is still running. Failed to reload procedures."), 1u);
    EXPECT_EQ(automation.ProcedureList.size(), 1u);
    blocking.Release.Set();
    ASSERT_TRUE(Finished());

    // Release stays set, so this run passes through Start, logging its second start row before the
    // second finish row.
    Go();
    ASSERT_TRUE(blocking.Entered.Wait(30000));
    EXPECT_EQ(Rows("Start the automation procedure: Grid"), 2u);
    EXPECT_EQ(Rows("Procedure has finished."), 1u);
    ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
    EXPECT_TRUE(Finished(2));
    // Waits for the blocking module's own worker, started when Start returned.
    EXPECT_TRUE(blocking.WaitForWorker(30000));
}

TEST_F(ProcedureEngineTest, CloseEndsAProcedureWaitingForAModuleThatNeverEnds) {
    // A local module whose worker blocks on the gate; OnClose must still end the procedure,
    // logging one finish row without running the counted step.
    ScriptedModule holes(context_, ModuleFindHole);
    holes.Init();
    holes.Work = [this](int) {
        gatedStarted.Set();
        gate.Wait();
    };
    Load("[START] \"Grid\"\nS 0011 1 1\nS 0004 1 1\n[END]\n");
    Go();
    ASSERT_TRUE(gatedStarted.Wait(30000));
    automation.OnClose();
    EXPECT_EQ(counted.Runs, 0);
    EXPECT_EQ(Rows("Procedure has finished."), 1u);
    // After the close, Go starts no new run and logs no further start row.
    Go();
    EXPECT_EQ(Rows("Start the automation procedure: Grid"), 1u);
    gate.Set();  // before the module goes
}

TEST_F(ProcedureEngineTest, CloseEndsAPausedProcedure) {
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(gatedStarted.Wait(30000));
    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    gate.Set();
    // The thread is paused between steps when the close comes, so the counted step never runs.
    ASSERT_TRUE(WaitUntil([&] { return automation.AwaitsResume(); }));  // paused after the step
    automation.OnClose();
    EXPECT_EQ(Rows("Procedure has finished."), 1u);
    EXPECT_EQ(counted.Runs, 0);
}

// Pause pressed during a step and a close before the step ends: the procedure would have paused after it,
// so no further step runs.
TEST_F(ProcedureEngineTest, CloseAfterPauseDuringAStepRunsNoFurtherStep) {
    Load(kGatedThenCounted);
    Go();
    ASSERT_TRUE(gatedStarted.Wait(30000));
    ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE);
    // BeginClose arrives while the gated step still runs and the pause is pending, and the
    // following OnClose runs no further step.
    automation.BeginClose();
    gate.Set();
    automation.OnClose();
    EXPECT_EQ(Rows("Procedure has finished."), 1u);
    EXPECT_EQ(counted.Runs, 0);
}

// A close during the exposure step waits for the exposure and runs the steps that correct, show and save it,
// and no other.
TEST_F(ProcedureEngineTest, CloseDuringAnExposureLetsTheStepsThatSaveItRun) {
    // After BeginClose during the first step, the two module steps that follow run once each, the
    // special step between them sends no request, and the last step does not run.
    Load("[START] \"Grid\"\nS 0002 1 1\nS 1006 0 1\nS 0004 1 1\nS 0005 1 1\nS 0002 1 1\n[END]\n");
    Go();
    ASSERT_TRUE(gatedStarted.Wait(30000));
    automation.BeginClose();
    gate.Set();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(gated.Runs, 1);
    EXPECT_EQ(counted.Runs, 1);
    EXPECT_EQ(display.Runs, 1);
    EXPECT_TRUE(Requests(TEM_RESET_DEFOCUS).empty());
}

TEST_F(ProcedureEngineTest, CloseCutsALongSleepShort) {
    Load("[START] \"Grid\"\nS 1001 0 1 2000000000\n[END]\n");
    Go();
    // Once the mode query is seen, the thread has gone on to its long sleep; OnClose then returns
    // with the finish row logged, so the sleep was cut short.
    ASSERT_TRUE(WaitUntil([&] { return !Requests(TEM_GET_LOW_DOSE_MODE).empty(); }));
    automation.OnClose();
    EXPECT_EQ(Rows("Procedure has finished."), 1u);
}

}  // namespace
