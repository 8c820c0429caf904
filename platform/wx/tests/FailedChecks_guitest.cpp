// A failed check of the window library is a line on standard error, and the program goes on (the library's
// own report, a modal box, would keep this test waiting for a click).

#include <gtest/gtest.h>
#include <wx/debug.h>

#include <string>

#include "platform/wx/FailedChecks.h"

namespace {

TEST(FailedChecksTest, AFailedCheckIsALineOnStandardErrorAndTheProgramGoesOn) {
    wxui::ReportFailedChecksOnStandardError();
    bool wentOn = false;
    testing::internal::CaptureStderr();
    wxFAIL_MSG("the window was already gone");
    wentOn = true;
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(wentOn);
    EXPECT_NE(written.find("FailedChecks_guitest.cpp("), std::string::npos) << written;
    EXPECT_NE(written.find("failed in"), std::string::npos) << written;
    EXPECT_NE(written.find("): the window was already gone\n"), std::string::npos) << written;
}

}  // namespace
