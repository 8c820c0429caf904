/*
 * Reads the timeout-scale variable from the environment on each call and multiplies reply limits
 * by it. The limit stays unchanged when the variable is unset or is not a whole number from 1 to
 * 100.
 */
#include "talmera4/core/ReplyLimits.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

std::optional<int> ParseTimeoutScale(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* end = text + std::strlen(text);
    int scale = 0;
    const auto [stop, error] = std::from_chars(text, end, scale);
    // from_chars must consume the whole text and does not skip spaces. So "4" passes, while "4x",
    // " 4", "", "0" and "101" all fail.
    if (error != std::errc() || stop != end || scale < 1 || scale > 100) return std::nullopt;
    return scale;
}

std::chrono::milliseconds ScaledLimit(std::chrono::milliseconds limit) {
    const char* text = std::getenv(kTimeoutScaleVariable);
    if (text == nullptr) return limit;
    const std::optional<int> scale = ParseTimeoutScale(text);
    if (!scale) {
        // The flag is static, so only the first bad value in the process is printed, even if later
        // calls see a different bad value.
        static std::once_flag reported;
        std::call_once(reported, [text] {
            std::fprintf(stderr, "%s=%s is not a whole number from 1 to 100; the usual time limits apply\n",
                         kTimeoutScaleVariable, text);
        });
        return limit;
    }
    // For example, a 2000 ms limit with scale 5 becomes 10000 ms.
    return limit * *scale;
}
