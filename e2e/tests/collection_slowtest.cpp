// The collection of the demo as processes: talmera4 runs the procedure "Grid" over the holes of the virtual
// grid against temsim, Orvane and the camera servers, each on free ports in the test's folder: KestrinGatanK2
// over the camera host with the plug-in, whose exposures are frame stacks that it announces to Orvane, or
// KestrinDE20 over the DE server stand-in, whose images talmera4 saves and announces. Checked from the
// programs' own logs and files: one saved file per hole, one exposure in each hole, and each measured
// defocus within 10 % of what the camera's stand-in says the exposure truly has. The K2 collection of 3 x 2
// holes takes about 25 s, the DE-20 one of 2 x 1 holes about 15 s, in the plain build as under
// AddressSanitizer, most of it the procedure's waits for the live view: slow tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/talmera4/SampleModule.h"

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

// The MRC files of a folder whose names start with prefix, sorted.
std::vector<std::string> Files(const std::filesystem::path& folder, const std::string& prefix) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return {};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".mrc") names.insert(name);
    }
    return {names.begin(), names.end()};
}

// "image_0001.mrc" ... for the numbers first .. last.
std::vector<std::string> Numbered(const std::string& prefix, int first, int last) {
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04d.mrc", prefix.c_str(), n);
        names.push_back(name);
    }
    return names;
}

struct Truth {
    double defocus;                           // A
    std::optional<std::pair<int, int>> hole;  // its lattice site
};

// What each EM exposure truly shows, in the order they were taken.
std::vector<Truth> Truths(const std::filesystem::path& log) {
    std::vector<Truth> truths;
    const std::regex truth(R"(em image: defocus (\S+) A, (?:hole (-?\d+) (-?\d+), .*|no hole))");
    for (const std::string& line : Lines(log)) {
        std::smatch match;
        if (!std::regex_match(line, match, truth)) continue;
        Truth t{std::stod(match[1]), std::nullopt};
        if (match[2].matched) t.hole = std::pair{std::stoi(match[2]), std::stoi(match[3])};
        truths.push_back(t);
    }
    return truths;
}

// "Row: ID FILE DF1 DF2 ...": the mean of the two defoci, by file.
std::map<std::string, double> Measured(const std::filesystem::path& log) {
    std::map<std::string, double> measured;
    const std::regex row(R"(Row: \d+ (\S+) +(\d+) +(\d+) .*)");
    for (const std::string& line : Lines(log)) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            EXPECT_TRUE(measured.emplace(match[1], (std::stod(match[2]) + std::stod(match[3])) / 2).second)
                << line;
        }
    }
    return measured;
}

struct Collection {
    const char* camera;
    int meshX, meshY;
};

void PrintTo(const Collection& c, std::ostream* out) {
    *out << c.camera << ", " << c.meshX << " x " << c.meshY << " holes";
}

class CollectionRun : public testing::TestWithParam<Collection> {
protected:
    // Runs the collection into the test's folder; false with its output when it failed.
    testing::AssertionResult Run() {
        const Collection& c = GetParam();
        const std::string command =
            "MESH_X=" + std::to_string(c.meshX) + " MESH_Y=" + std::to_string(c.meshY) + " bash '" +
            std::string(T4_SOURCE_DIR) + "/demo/collection.sh' '" + std::string(T4_BINARY_DIR) + "' '" +
            Out().string() + "' " + c.camera + " > '" + (Out() / "collection.out").string() + "' 2>&1";
        const int status = RunCommand(command).status;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
        return testing::AssertionFailure() << Text(Out() / "collection.out");
    }
    std::filesystem::path Out() const { return folder_.Path(); }
    int Holes() const { return GetParam().meshX * GetParam().meshY; }

    // Each hole's exposure, paired with its truth, is measured within 10 % and lies in a hole of its own.
    void ExpectEachHoleMeasured(const std::vector<std::string>& exposures, const std::vector<Truth>& truths,
                                const std::map<std::string, double>& measured) {
        ASSERT_EQ(exposures.size(), truths.size());
        std::set<std::pair<int, int>> holes;
        for (size_t i = 0; i < exposures.size(); ++i) {
            const Truth& t = truths[i];
            ASSERT_TRUE(t.hole) << exposures[i] << " was not taken in a hole";
            holes.insert(*t.hole);
            const auto found = measured.find(exposures[i]);
            ASSERT_NE(found, measured.end()) << exposures[i] << "\n" << Text(Out() / "orvane.log");
            EXPECT_NEAR(found->second, t.defocus, 0.1 * t.defocus) << exposures[i];
        }
        EXPECT_EQ(holes.size(), exposures.size());
    }

    // The procedure ran to its end without an Error line; with the K2, whose server answers zeros while it
    // keeps the frames as a stack, the lines that say no image was there to correct, show or save are
    // expected.
    void ExpectProcedureFinishedWithoutErrors() {
        const bool stacks = std::string(GetParam().camera) == "k2";
        const auto zeroAnswer = [stacks](const std::string& line) {
            return stacks && (line.rfind("Error: EM Camera: every pixel of the image is 0", 0) == 0 ||
                              line.find(": the current image is no camera image") != std::string::npos);
        };
        bool started = false, finished = false;
        for (const std::string& line : Lines(Out() / "talmera4.log")) {
            started = started || line == "Result: Start the automation procedure: Grid";
            finished = finished || line == "Result: Procedure has finished.";
            if (started && !zeroAnswer(line)) {
                EXPECT_EQ(line.rfind("Error:", 0), std::string::npos) << line;
            }
        }
        EXPECT_TRUE(started && finished) << Text(Out() / "talmera4.log");
    }

    TemporaryHome folder_;
};

// Three reference exposures (images), then one per hole: with the K2 each hole's is a stack that Orvane fits,
// and one 8-bit stack with the gain map follows; with the DE-20 each hole's is an image that talmera4 saves.
TEST_P(CollectionRun, EveryHoleIsExposedOnceAndItsExposureFittedWithTheTrueDefocus) {
    ASSERT_TRUE(Run());
    const int holes = Holes();
    const std::map<std::string, double> measured = Measured(Out() / "orvane.log");
    if (std::string(GetParam().camera) == "k2") {
        const std::vector<std::string> stacks = Files(Out() / "stacks", "stack_");
        ASSERT_EQ(stacks.size(), static_cast<size_t>(holes)) << Text(Out() / "collection.out");
        EXPECT_EQ(Files(Out() / "stacks", "stack8_").size(), 1u);
        EXPECT_EQ(measured.size(), static_cast<size_t>(holes)) << Text(Out() / "orvane.log");
        const std::vector<Truth> truths = Truths(Out() / "dmhost.log");
        ASSERT_EQ(truths.size(), static_cast<size_t>(4 + holes)) << Text(Out() / "dmhost.log");
        ExpectEachHoleMeasured(stacks, std::vector<Truth>(truths.begin() + 3, truths.begin() + 3 + holes),
                               measured);
    } else {
        ASSERT_EQ(Files(Out() / "images", "image_"), Numbered("image_", 1, holes))
            << Text(Out() / "collection.out");
        EXPECT_TRUE(Files(Out() / "stacks", "").empty());
        EXPECT_EQ(measured.size(), static_cast<size_t>(holes)) << Text(Out() / "orvane.log");
        const std::vector<Truth> truths = Truths(Out() / "de20sim.log");
        ASSERT_EQ(truths.size(), static_cast<size_t>(3 + holes)) << Text(Out() / "de20sim.log");
        ExpectEachHoleMeasured(Numbered("image_", 1, holes),
                               std::vector<Truth>(truths.begin() + 3, truths.end()), measured);
    }
    ExpectProcedureFinishedWithoutErrors();
}

INSTANTIATE_TEST_SUITE_P(Collection, CollectionRun,
                         testing::Values(Collection{"k2", 3, 2}, Collection{"de20", 2, 1}),
                         [](const testing::TestParamInfo<Collection>& info) {
                             return std::string(info.param.camera);
                         });

}  // namespace
