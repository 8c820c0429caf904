/*
 * Exercises the config parser at the level of single lines and whole files. Single lines set their
 * keys despite spaces and trailing comments, leave other keys at their defaults, and bad lines are
 * refused with a non-empty reason. LoadConfig reports the position of the failing line and fails
 * on a missing file. The lines written by EmptyAreaLines parse back to exactly the same doubles.
 */
#include "sim/vmic/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vmic {
namespace {

TEST(Config, LinesSetTheirKeysAndKeepTheDefaults) {
    Config config;
    std::string error;
    EXPECT_TRUE(ApplyConfigLine(config, "  z_eucentric = 2.5e-6   # metres", error));
    EXPECT_TRUE(ApplyConfigLine(config, "high_tension_kv=200", error));
    EXPECT_TRUE(ApplyConfigLine(config, "em_rotation = -87.5", error));
    EXPECT_TRUE(ApplyConfigLine(config, "# only a comment", error));
    EXPECT_EQ(config.zEucentric, 2.5e-6);
    EXPECT_EQ(config.highTensionKv, 200);
    EXPECT_EQ(config.em.rotationDeg, -87.5);
    // magnification was never set, so it keeps its default of 59000.
    EXPECT_EQ(config.magnification, 59000);
}

TEST(Config, BadLinesAreRefusedWithAReason) {
    for (const char* line :
         {"no_such_key = 1", "high_tension_kv = 40000", "cs_mm = fast", "defocus", "spot_size = 5x"}) {
        Config config;
        std::string error;
        EXPECT_FALSE(ApplyConfigLine(config, line, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(Config, FileErrorsNameTheLine) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "vmic_config_test.txt";
    std::ofstream(path) << "magnification = 1000\n\nhole_pitch = wide\n";
    std::string error;
    EXPECT_FALSE(LoadConfig(path.string(), error));
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
    // Rewrites the same file with only the valid line, so this load succeeds.
    std::ofstream(path) << "magnification = 1000\n";
    const auto config = LoadConfig(path.string(), error);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->magnification, 1000);
    EXPECT_FALSE(LoadConfig((path.string() + ".missing"), error));
    std::filesystem::remove(path);
}

TEST(Config, EmptyAreaLinesReadBackAsTheSameArea) {
    Config config;
    config.emptyAreaX = -3.125e-4;
    // 1e-7 / 3 has no short decimal form, so an exact match needs the lines to carry full double
    // precision. A side of 0.0 checks the zero case.
    config.emptyAreaY = 1e-7 / 3;
    config.emptyAreaSide = 0.0;
    Config read;
    std::string error;
    const std::string lines = EmptyAreaLines(config);
    size_t begin = 0;
    for (size_t end; (end = lines.find('\n', begin)) != std::string::npos; begin = end + 1) {
        EXPECT_TRUE(ApplyConfigLine(read, lines.substr(begin, end - begin), error)) << error;
    }
    // Every line ends with a newline, leaving no unterminated text after the last one.
    EXPECT_EQ(begin, lines.size());
    EXPECT_EQ(read.emptyAreaX, config.emptyAreaX);
    EXPECT_EQ(read.emptyAreaY, config.emptyAreaY);
    EXPECT_EQ(read.emptyAreaSide, config.emptyAreaSide);
}

}  // namespace
}  // namespace vmic
