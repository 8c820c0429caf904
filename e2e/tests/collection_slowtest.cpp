// The collection of the demo as processes: talmera4 runs the procedure "Grid" over 3 x 2 holes of the virtual
// grid against temsim, camsim and Orvane, each on free ports in the test's folder. Checked from the programs'
// own logs: one file and one Orvane row per hole, each exposure in a hole of its own, and each measured
// defocus within 10 % of what camsim says the image truly has. It takes about 20 s, in the plain build as
// under AddressSanitizer, most of it the procedure's waits for the live view: a slow test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "talmera4/core/tests/support/SampleModule.h"

namespace {

std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Text(const std::filesystem::path& path) {
    std::string text;
    for (const std::string& line : Lines(path)) text += line + "\n";
    return text;
}

struct Truth {
    double defocus;                           // A
    std::optional<std::pair<int, int>> hole;  // its lattice site
};

TEST(Collection, SixHolesGiveSixFilesAndSixRowsWithTheTrueDefocus) {
    TemporaryHome folder;
    const std::filesystem::path out = folder.Path();
    const std::string command = "bash '" + std::string(T4_SOURCE_DIR) + "/demo/collection.sh' '" +
                                std::string(T4_BINARY_DIR) + "' '" + out.string() + "' > '" +
                                (out / "collection.out").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(out / "collection.out");

    std::set<std::string> images;
    for (const auto& entry : std::filesystem::directory_iterator(out / "images")) {
        images.insert(entry.path().filename().string());
    }
    const std::set<std::string> expected = {"image_0001.mrc", "image_0002.mrc", "image_0003.mrc",
                                            "image_0004.mrc", "image_0005.mrc", "image_0006.mrc"};
    ASSERT_EQ(images, expected) << Text(out / "collection.out");

    // "Row: ID FILE DF1 DF2 ...": the mean of the two defoci, by file.
    std::map<std::string, double> measured;
    const std::regex row(R"(Row: \d+ (\S+) +(\d+) +(\d+) .*)");
    for (const std::string& line : Lines(out / "orvane.log")) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            EXPECT_TRUE(measured.emplace(match[1], (std::stod(match[2]) + std::stod(match[3])) / 2).second)
                << line;
        }
    }
    ASSERT_EQ(measured.size(), 6u) << Text(out / "orvane.log");

    // camsim's truth of every EM image; the collection's six are the last, in the order of the files.
    std::vector<Truth> truths;
    const std::regex truth(R"(em image: defocus (\S+) A, (?:hole (-?\d+) (-?\d+), .*|no hole))");
    for (const std::string& line : Lines(out / "camsim.log")) {
        std::smatch match;
        if (!std::regex_match(line, match, truth)) continue;
        Truth t{std::stod(match[1]), std::nullopt};
        if (match[2].matched) t.hole = std::pair{std::stoi(match[2]), std::stoi(match[3])};
        truths.push_back(t);
    }
    ASSERT_GE(truths.size(), 6u) << Text(out / "camsim.log");
    const std::vector<Truth> collected(truths.end() - 6, truths.end());
    std::set<std::pair<int, int>> holes;
    size_t index = 0;
    for (const std::string& image : expected) {
        const Truth& t = collected[index++];
        ASSERT_TRUE(t.hole) << image << " was not taken in a hole";
        holes.insert(*t.hole);
        ASSERT_TRUE(measured.count(image)) << image;
        EXPECT_NEAR(measured[image], t.defocus, 0.1 * t.defocus) << image;
    }
    EXPECT_EQ(holes.size(), 6u);

    // The procedure ran to its end without an Error line.
    const std::vector<std::string> log = Lines(out / "talmera4.log");
    bool started = false, finished = false;
    for (const std::string& line : log) {
        started = started || line == "Result: Start the automation procedure: Grid";
        finished = finished || line == "Result: Procedure has finished.";
        if (started) {
            EXPECT_EQ(line.rfind("Error:", 0), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(started && finished) << Text(out / "talmera4.log");
}

}  // namespace
