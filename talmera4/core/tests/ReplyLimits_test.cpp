// The clients' reply limits and the environment variable that scales them for slow instruments.
#include "talmera4/core/ReplyLimits.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "talmera4/core/CameraClient.h"
#include "talmera4/core/TemClient.h"

namespace {

using std::chrono::milliseconds;

// A text and the scale ParseTimeoutScale must give for it, or nullopt where the text is refused.
struct ScaleCase {
    const char* text;
    std::optional<int> scale;
};

class TimeoutScale : public ::testing::TestWithParam<ScaleCase> {};

// The cases show the accepted form: a whole decimal number from 1 to 100 with nothing before or
// after it. Zero, 101, a sign, a suffix, a fraction, an empty text, a leading space and a number
// beyond the int range are all refused.
TEST_P(TimeoutScale, IsAWholeNumberFromOneToAHundred) {
    EXPECT_EQ(ParseTimeoutScale(GetParam().text), GetParam().scale) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, TimeoutScale,
                         ::testing::Values(ScaleCase{"1", 1}, ScaleCase{"3", 3}, ScaleCase{"100", 100},
                                           ScaleCase{"0", std::nullopt}, ScaleCase{"101", std::nullopt},
                                           ScaleCase{"-2", std::nullopt}, ScaleCase{"2x", std::nullopt},
                                           ScaleCase{"1.5", std::nullopt}, ScaleCase{"", std::nullopt},
                                           ScaleCase{" 2", std::nullopt},
                                           ScaleCase{"99999999999999999999", std::nullopt}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The variable's value (none: unset) and the factor it should put on every limit.
struct VariableCase {
    const char* value;
    int factor;
};

class ClientLimits : public ::testing::TestWithParam<VariableCase> {
protected:
    // Unsetting after every case keeps a value set by one case from reaching the next case or any
    // later test.
    void TearDown() override { unsetenv(kTimeoutScaleVariable); }
};

TEST_P(ClientLimits, AreTheSystemsTimesTheVariablesScale) {
    if (GetParam().value == nullptr) {
        unsetenv(kTimeoutScaleVariable);
    } else {
        setenv(kTimeoutScaleVariable, GetParam().value, 1);
    }
    // An unset variable or a refused text such as "fast" or "0" leaves factor 1; "3" triples each
    // limit, e.g. the EM chunk timeout of 30000 ms becomes 90000 ms.
    const int factor = GetParam().factor;
    // The variable is set before the clients are constructed, and the limits checked are their
    // fields.
    const CCameraClient camera;
    const CTemClient tem;
    EXPECT_EQ(camera.EmFirstChunkMargin, milliseconds(60000) * factor);
    EXPECT_EQ(camera.EmChunkTimeout, milliseconds(30000) * factor);
    EXPECT_EQ(camera.TvReceiveTimeout, milliseconds(10000) * factor);
    EXPECT_EQ(tem.ReceiveTimeout, milliseconds(120000) * factor);
}

INSTANTIATE_TEST_SUITE_P(Variable, ClientLimits,
                         ::testing::Values(VariableCase{nullptr, 1}, VariableCase{"3", 3},
                                           VariableCase{"fast", 1}, VariableCase{"0", 1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
