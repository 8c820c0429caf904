// An asynchronous movie whose frames do not come is aborted by the next call after the writer's 60 s, and
// the host's log says so with the frames the movie holds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/com/Bstr.h"
#include "platform/com/CallDeadline.h"
#include "support/DoseFractFixture.h"

namespace {

using marlccd_test::DoseFractHostTest;
using marlccd_test::SumImage;

TEST_F(DoseFractHostTest, AMovieAbortedByTheNextCallIsReportedWithTheFramesItHolds) {
    Start({"--fault", "dosefrac-hold"});
    SetGeometry(16, 10);
    SumImage sum(32, 32);
    const com::Bstr first(com::toUtf16(Movie("held.mrc").string()));
    ASSERT_EQ(gatan->DoseFractCountAsync(sum.v.get(), first.get()), S_OK);
    const std::size_t before = rig->logLines().size();
    // The next call waits 60 s for the writer, aborts it and waits up to 10 s more: it is given the time.
    const com::CallTimeout limit(std::chrono::seconds(150));
    const com::Bstr second(com::toUtf16(Movie("next.mrc").string()));
    EXPECT_EQ(gatan->DoseFractCountAsync(sum.v.get(), second.get()), S_OK);
    const auto reports = rig->callsSince(before, "ReportError(");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "ReportError(The movie " + Movie("held.mrc").string() +
                              " was aborted by the next acquisition; it holds 0 frames.)");
    EXPECT_EQ(std::filesystem::file_size(Movie("held.mrc")), 0u);  // its header counts nothing
}

}  // namespace
