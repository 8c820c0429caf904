/*
 * Tests ReadEditValue, which reads a number from a ribbon edit. The parameterised cases put one
 * text into the Focus/Step edit. Text that starts with a usable number gives that value and no log
 * rows. Empty, blank, non-finite or overflowing text gives nullopt and exactly one Error row that
 * names the edit. Each test loads a fresh ribbon with LoadRibbon before it sets any edit text.
 */
#include "talmera4/console/RibbonEdits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "talmera4/console/RibbonLayout.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

struct EditCase {
    std::string text;
    std::optional<float> value;  // nothing: refused with an Error line
};

class RibbonEditValue : public ::testing::TestWithParam<EditCase> {};

TEST_P(RibbonEditValue, ReadsTheLeadingNumberOrRefusesWithAnErrorLine) {
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    // ASSERT here so that a failed SetEditText stops the case. Otherwise the read would check the
    // edit's initial "500" instead of the case's text.
    ASSERT_TRUE(ribbon.SetEditText(ID_RIBFUNC_DFSTEP, GetParam().text));
    RecordingLog log;
    const std::optional<float> value = ReadEditValue(ribbon, ID_RIBFUNC_DFSTEP, log);
    EXPECT_EQ(value, GetParam().value);
    if (GetParam().value) {
        EXPECT_TRUE(log.Rows().empty());
    } else {
        ASSERT_EQ(log.Rows().size(), 1u);
        EXPECT_EQ(log.Rows()[0].channel, "Error");
        // The refusal carries the edit's id, 32801, which is the Focus/Step edit in the layout
        // table.
        EXPECT_NE(log.Rows()[0].text.find("32801"), std::string::npos) << log.Rows()[0].text;
    }
}

// "250nm" gives 250, so text after the leading number is ignored. "1e300" is beyond float's range
// of about 3.4e38, so it is refused just like "nan" and "-inf".
INSTANTIATE_TEST_SUITE_P(Texts, RibbonEditValue,
                         ::testing::Values(EditCase{"500", 500.0f}, EditCase{"  -2.5", -2.5f},
                                           EditCase{"+10", 10.0f}, EditCase{"250nm", 250.0f},
                                           EditCase{"1e3", 1000.0f}, EditCase{"0", 0.0f}, EditCase{"", {}},
                                           EditCase{"   ", {}}, EditCase{"nan", {}}, EditCase{"-inf", {}},
                                           EditCase{"abc", {}}, EditCase{"1e300", {}}));

// Only the count of log rows is checked here, not their channel or wording.
TEST(RibbonEditValueMissing, AnIdWithoutAnEditIsRefused) {
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    RecordingLog log;
    EXPECT_EQ(ReadEditValue(ribbon, ID_RIBFUNC_EMCAM, log), std::nullopt);
    EXPECT_EQ(log.Rows().size(), 1u);
}

}  // namespace

namespace {

// The refusal names the edit as a person finds it on the ribbon: its panel, and its label where it has one.
TEST(RibbonEditName, TheRefusalNamesTheEditsPanelAndLabel) {
    // Move Stage's edit has an empty label, so its line names only the panel. The Focus edit's
    // line names "Focus/Step".
    const struct {
        int id;
        const char* line;
    } cases[] = {
        {ID_RIBFUNC_STAGEMOVESTEP,
         "The edit 32795 \"Move Stage\" holds \"nan\", which is not a finite number. Nothing is sent."},
        {ID_RIBFUNC_DFSTEP,
         "The edit 32801 \"Focus/Step\" holds \"nan\", which is not a finite number. Nothing is sent."},
    };
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    for (const auto& c : cases) {
        ASSERT_TRUE(ribbon.SetEditText(c.id, "nan"));
        // A fresh log for each case, so Rows()[0] is this case's refusal and not the previous one.
        RecordingLog log;
        EXPECT_FALSE(ReadEditValue(ribbon, c.id, log));
        ASSERT_EQ(log.Rows().size(), 1u);
        EXPECT_EQ(log.Rows()[0].text, c.line);
    }
}

}  // namespace
