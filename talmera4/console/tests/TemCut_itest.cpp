// The modules that step the microscope through the TEM helpers, each while one of its requests waits on a
// TEM server that does not answer: the program's close cuts the request (Shutdown of the TEM client), and
// the run ends with no Error line; a server that dies in the same request still gets its Error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Thread.h"
#include "protocol/TemMessage.h"
#include "support/FakeTemFixture.h"
#include "talmera4/console/MoveThread.h"
#include "talmera4/core/FBacklash.h"
#include "talmera4/core/FCTFFind.h"
#include "talmera4/core/FCenterBeam.h"
#include "talmera4/core/FCenterZ.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTiltSeries.h"
#include "testsupport/talmera4/GatedTvModule.h"

namespace {

constexpr uint32_t kRunLimitMs = 60000;
constexpr int32_t kSide = 512;

// A TV frame of grey carbon with a bright hole of the radius, its centre right of and below the frame's.
bool HoleFrame(uint8_t* frame, int32_t radius) {
    const int32_t cx = kSide / 2 + 12, cy = kSide / 2 + 8;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const bool inHole = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
            frame[y * kSide + x] = inHole ? 200 : 60;
        }
    }
    return true;
}

// Runs the module's step against the context's TEM; true when the run ended within the limit.
using ModuleRun = std::function<bool(ModuleContext&)>;

template <typename Module>
bool StartAndAwait(Module& module) {
    module.Init();
    return module.Start() && module.DoneEvent.Wait(kRunLimitMs);
}

struct ModuleCase {
    const char* name;
    int32_t command;  // the request the server holds or dies in
    ModuleRun run;
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.name;
}

const ModuleCase kCases[] = {
    {"Backlash", TEM_GET_STAGE_Y,
     [](ModuleContext& context) {
         CFBacklash backlash(context);
         return StartAndAwait(backlash);
     }},
    {"CenterBeam", TEM_GET_DIFF_BEAM_SHIFT_Y,
     [](ModuleContext& context) {
         CFCenterBeam beam(context);
         beam.GrabFrame = [](uint8_t* frame) { return HoleFrame(frame, kSide / 4); };
         return StartAndAwait(beam);
     }},
    {"LinkStage", TEM_GET_STAGE_X,
     [](ModuleContext& context) {
         GatedTvModule tv(context);  // the live view is on while its run lasts
         if (!tv.Start()) return false;
         CFLinkStage link(context);
         link.GrabFrame = [](uint8_t* frame) { return HoleFrame(frame, 20); };
         const bool ended = StartAndAwait(link);
         tv.Gate.Set();
         return tv.DoneEvent.Wait(kRunLimitMs) && ended;
     }},
    {"FindHoleCentring", TEM_GET_STAGE_Y,
     [](ModuleContext& context) {
         CFFindHole find(context);
         find.Init();
         find.Diameter = 40;
         find.XVector[0] = 100;
         find.YVector[1] = 100;
         find.GrabFrame = [](uint8_t* frame) { return HoleFrame(frame, 20); };
         return find.StartCenterHole() && find.DoneEvent.Wait(kRunLimitMs);
     }},
    {"TiltSeries", TEM_GET_STAGE_ALPHA,
     [](ModuleContext& context) {
         CFTiltSeries series(context);
         return StartAndAwait(series);
     }},
    {"CenterZ", TEM_GET_DEFOCUS,
     [](ModuleContext& context) {
         CFCenterZ centre(context);
         return StartAndAwait(centre);
     }},
    {"AutoFocus", TEM_SET_DEFOCUS,
     [](ModuleContext& context) {
         CFCTFFind focus(context);
         focus.Init();
         focus.FocusToZero([] { return std::optional<float>(20000.0f); });
         return true;
     }},
    {"MoveThread", TEM_SET_STAGE_XY,
     [](ModuleContext& context) {
         win::Thread thread;
         StartMoveThread(context, thread);
         MoveRequestData move;
         move.stageDX = 1e-6;
         RequestMove(context, move);
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
         while (MovesPending(context) && std::chrono::steady_clock::now() < deadline) {
             std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
         const bool ended = !MovesPending(context);
         EndMoveThread(context, thread);
         return ended;
     }},
};

class TemCutTest : public FakeTemFixture, public testing::WithParamInterface<ModuleCase> {
protected:
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const RecordingLog::Row& row : log_.Rows()) {
            if (row.channel == "Error") errors.push_back(row.text);
        }
        return errors;
    }
    bool Requested(int32_t command) const {
        const std::vector<TemMessage> requests = fake_.Requests();
        return std::any_of(requests.begin(), requests.end(),
                           [command](const TemMessage& m) { return m.command == command; });
    }
};

TEST_P(TemCutTest, ACutRequestEndsTheRunWithoutAnErrorLine) {
    fake_.HoldCommand(GetParam().command);
    auto run = std::async(std::launch::async, [this] { return GetParam().run(context_); });
    ASSERT_TRUE(fake_.WaitForHeld(std::chrono::milliseconds(kRunLimitMs)));
    tem_.Shutdown();
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kRunLimitMs)), std::future_status::ready);
    EXPECT_TRUE(run.get());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_P(TemCutTest, AServerThatDiesInTheRequestStillGetsItsErrorLine) {
    fake_.FailCommand(GetParam().command);
    EXPECT_TRUE(GetParam().run(context_));
    EXPECT_TRUE(Requested(GetParam().command));
    EXPECT_FALSE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Modules, TemCutTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });

}  // namespace
