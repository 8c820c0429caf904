// The demo's summary (demo/collection_summary.py) over collection folders made by the test: it passes only
// when every hole was exposed once and fitted and the flat-field references are real images, and says why
// not otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A float MRC image of nx x ny values with the given header minimum and maximum.
void WriteImage(const std::filesystem::path& path, const std::vector<float>& values, int32_t nx, float amin,
                float amax) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<char> header(1024, 0);
    const int32_t words[] = {nx, static_cast<int32_t>(values.size()) / nx, 1, 2};
    std::memcpy(header.data(), words, sizeof words);
    const float range[] = {amin, amax, (amin + amax) / 2};
    std::memcpy(header.data() + 76, range, sizeof range);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

struct Collection {
    const char* what;
    const char* camera;
    int holes;             // planned
    int exposed;           // holes exposed before the collection ended
    bool zeroGain;         // the gain reference as a stack request leaves it: zeros, minimum above maximum
    const char* expected;  // a line of the summary
    int status;
};

void PrintTo(const Collection& c, std::ostream* out) {
    *out << c.what;
}

class DemoSummary : public testing::TestWithParam<Collection> {
protected:
    // The folder a collection of the given kind leaves: three references and the holes exposed, each hole's
    // exposure fitted at its true defocus; the K2's stacks, or the DE-20's images.
    void MakeCollection(const Collection& c) {
        const auto out = folder_.Path();
        std::string truths, rows;
        for (int i = 0; i < 3; ++i) truths += "em image: defocus 0 A, no hole\n";
        const bool k2 = std::string(c.camera) == "k2";
        for (int hole = 1; hole <= c.exposed; ++hole) {
            char name[32], line[160];
            std::snprintf(name, sizeof name, k2 ? "stack_%04d.mrc" : "image_%04d.mrc", hole);
            WriteImage(out / (k2 ? "stacks" : "images") / name, {1, 2, 3, 4}, 2, 1, 4);
            std::snprintf(line, sizeof line, "em image: defocus %d A, hole %d 0, 12 nm off its centre\n",
                          10000 + 1000 * hole, hole);
            truths += line;
            std::snprintf(line, sizeof line, "Row: %d %s %d %d 0 0.00 0.3000 0.00\n", hole, name,
                          10000 + 1000 * hole, 10000 + 1000 * hole);
            rows += line;
        }
        if (k2) WriteImage(out / "stacks" / "stack8_0099.mrc", {1, 2, 3, 4}, 2, 1, 4);
        WriteText(out / (k2 ? "dmhost.log" : "de20sim.log"), truths);
        WriteText(out / "orvane.log", rows);
        WriteText(out / "exposures.txt", "references 3\ncollection " + std::to_string(3 + c.exposed) +
                                             "\nholes " + std::to_string(c.holes) + "\n");
        WriteText(out / "talmera4-references.log", "Result: Flat field calibration is done.\n");
        WriteText(out / "talmera4.log",
                  "Result: Start the automation procedure: Grid\n"
                  "Info: The EM reply is all zeros: not saved\n"
                  "Result: Procedure has finished.\n");
        WriteImage(out / "talmera4" / "FlatField" / "DarkRef.mrc", {0, 0, 0, 0}, 2, 0, 0);
        if (c.zeroGain) {
            WriteImage(out / "talmera4" / "FlatField" / "GainRef.mrc", {0, 0, 0, 0}, 2, 1000, -1000);
        } else {
            WriteImage(out / "talmera4" / "FlatField" / "GainRef.mrc", {0.9f, 1.1f, 1.0f, 1.0f}, 2, 0.9f,
                       1.1f);
        }
    }
    // The summary's output and exit status.
    std::pair<std::string, int> Summarize(const char* camera) {
        const ProgramRun run =
            RunProgram({"/usr/bin/python3", std::string(T4_SOURCE_DIR) + "/demo/collection_summary.py",
                        folder_.Path().string(), camera});
        return {run.output, WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1};
    }
    TemporaryHome folder_;
};

TEST_P(DemoSummary, PassesOnlyWhenEveryHoleWasExposedAndTheReferencesAreReal) {
    const Collection& c = GetParam();
    MakeCollection(c);
    const auto [output, status] = Summarize(c.camera);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Collections, DemoSummary,
    testing::Values(Collection{"de20_stopped", "de20", 6, 2, false, "  stopped after 2 of 6 holes\n", 1},
                    Collection{"k2_stopped", "k2", 6, 2, false, "  stopped after 2 of 6 holes\n", 1},
                    Collection{"de20_whole", "de20", 2, 2, false, "Every one of the 2 holes was exposed once",
                               0},
                    Collection{"k2_whole_without_images", "k2", 3, 3, false,
                               "Every one of the 3 holes was exposed once", 0},
                    Collection{"k2_zero_gain", "k2", 3, 3, true, "  GainRef.mrc is not a real reference", 1}),
    [](const testing::TestParamInfo<Collection>& info) { return std::string(info.param.what); });

}  // namespace
