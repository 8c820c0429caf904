// The demo's summary (demo/collection_summary.py) over collection folders made by the test: it passes only
// when every hole was exposed once and fitted and the flat-field references are real images, and says why
// not otherwise: the holes exposed, lost and skipped by name, the notices fitted and not, the programs that
// ended before their stop.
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

// A collection as its logs and files tell it. Each character of `steps` is one site of the hole search:
// E exposed, announced and fitted; F its exposure request failed; S the K2 server could not save its stack;
// U exposed and announced but not fitted; K a site without a hole, skipped.
struct Collection {
    const char* what;
    const char* camera;
    int holes;          // planned
    const char* steps;  // the sites visited, in order
    bool finished;      // the procedure ran to its end
    bool zeroGain;      // the gain reference as a stack request leaves it: zeros, minimum above maximum
    int hostLogLost;    // exposures of the camera host's log lost to its start again
    bool noticesFail;   // no notice could be sent
    const char* ended;  // a program that ended before its stop (ends.txt), or empty
    std::vector<const char*> expected;  // lines of the summary
    int status;
    const char* stoppedBy = "";            // the failure that stopped the procedure, or empty
    std::vector<const char*> absent = {};  // lines the summary must not hold
};

void PrintTo(const Collection& c, std::ostream* out) {
    *out << c.what;
}

class DemoSummary : public testing::TestWithParam<Collection> {
protected:
    // The folder such a collection leaves: three references, then one exposure step for each site that has a
    // hole, the true defocus of each hole's exposure 11000 A + 1000 A x its number; the K2's stacks, or the
    // DE-20's images.
    void MakeCollection(const Collection& c) {
        const auto out = folder_.Path();
        const bool k2 = std::string(c.camera) == "k2";
        std::string truths, rows, talmera4, server, referenceLines;
        for (int i = 0; i < 3; ++i) {
            if (c.hostLogLost == 0) truths += "em image: defocus 20000 A, no hole\n";
            referenceLines += "Result: Acquire (1024 * 1024)\n";
            if (!k2)
                server += "Row: 10:00:00 | 127.0.0.1 | Success | Acquire Image(1024*1024) -> Exp(1000ms)\n";
        }
        talmera4 = "Result: Start the automation procedure: Grid\n";
        int truthLines = 0, number = 0;
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'K') {
                talmera4 +=
                    "Error: Hole Search: no hole at the site (2, 1); it is counted as a bad hole and "
                    "skipped.\n";
                continue;
            }
            ++number;
            char name[32], line[200];
            std::snprintf(name, sizeof name, k2 ? "stack_%04d.mrc" : "image_%04d.mrc", number);
            const std::string path = (out / (k2 ? "stacks" : "images") / name).string();
            if (*step == 'F') {
                talmera4 += "Error: EM Camera return an SOCKET error.\nResult: Acquire (1024 * 1024)\n";
                continue;
            }
            server += "Row: 10:00:01 | 127.0.0.1 | Success | Acquire Image(1024*1024) -> Exp(1000ms)\n";
            if (++truthLines > c.hostLogLost) {
                std::snprintf(line, sizeof line, "em image: defocus %d A, hole %d 0, 12 nm off its centre\n",
                              11000 + 1000 * number, number);
                truths += line;
            }
            if (k2) {
                talmera4 +=
                    "Error: EM Camera: every pixel of the image is 0, the answer of a camera server that "
                    "could not serve the request, or of the K2 server while it keeps the frames as a "
                    "stack. It is no image.\nResult: Acquire (1024 * 1024)\n";
                if (*step == 'S') {
                    server += "Row: 10:00:02 | 127.0.0.1 | Failed | Dose fragmentation stack: " + path +
                              " is not saved: No space left on device\n";
                    continue;
                }
                server += "Row: 10:00:02 | 127.0.0.1 | Save | Dose fragmentation stack: " + path + "\n";
                if (c.noticesFail)
                    server += "Row: 10:00:02 | 127.0.0.1 | log | Failed to send the stack name\n";
            } else {
                talmera4 += "Result: Acquire (1024 * 1024)\nResult: Save image to " + path + "\n";
                if (c.noticesFail)
                    talmera4 += "Error: Failed to send the message to the CTFFind server 127.0.0.1:6000\n";
            }
            WriteImage(path, {1, 2, 3, 4}, 2, 1, 4);
            if (*step == 'E' && !c.noticesFail) {
                std::snprintf(line, sizeof line, "Row: %d %s %d %d 0 0.00 0.3000 0.00\n", number, name,
                              11000 + 1000 * number, 11000 + 1000 * number);
                rows += line;
            }
        }
        if (c.finished) talmera4 += "Result: Procedure has finished.\n";
        if (*c.stoppedBy)
            talmera4 += std::string("Error: \"Grid\" has stopped after a failure: ") + c.stoppedBy + "\n";
        if (k2) WriteImage(out / "stacks" / "stack8_0099.mrc", {1, 2, 3, 4}, 2, 1, 4);
        WriteText(out / (k2 ? "dmhost.log" : "de20sim.log"), truths);
        WriteText(out / (k2 ? "k2.log" : "de20.log"), server);
        WriteText(out / "orvane.log", rows);
        const int references = c.hostLogLost == 0 ? 3 : 0;
        WriteText(out / "exposures.txt", "references " + std::to_string(references) + "\ncollection " +
                                             std::to_string(references + truthLines - c.hostLogLost) +
                                             "\nholes " + std::to_string(c.holes) + "\n");
        WriteText(out / "talmera4-references.log",
                  referenceLines + "Result: Flat field calibration is done.\n");
        WriteText(out / "talmera4.log", talmera4);
        if (*c.ended) WriteText(out / "ends.txt", std::string(c.ended) + "\n");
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

TEST_P(DemoSummary, SaysWhatTheProgramsAndFilesSay) {
    const Collection& c = GetParam();
    MakeCollection(c);
    const auto [output, status] = Summarize(c.camera);
    EXPECT_EQ(status, c.status) << output;
    for (const char* expected : c.expected)
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    for (const char* absent : c.absent)
        EXPECT_EQ(output.find(absent), std::string::npos) << absent << "\n" << output;
}

const char kAllWell[] = "was exposed once and its exposure fitted within 10 % of its true defocus";

INSTANTIATE_TEST_SUITE_P(
    Collections, DemoSummary,
    testing::Values(
        Collection{"de20_stopped",
                   "de20",
                   6,
                   "EE",
                   false,
                   false,
                   0,
                   false,
                   "",
                   {"  the procedure ended after 2 of 6 holes\n", "  the procedure has not finished\n",
                    "not visited:    4 (the procedure ended first)\n", "procedure:      did not finish\n"},
                   1},
        // A failure stopped the procedure: it did not finish, and the summary says which failure stopped it.
        Collection{
            "de20_stopped_by_a_failure",
            "de20",
            4,
            "EE",
            false,
            false,
            0,
            false,
            "",
            {"procedure:      stopped after a failure: the TEM server did not answer the low-dose-mode "
             "query.\n",
             "  the procedure stopped after a failure: the TEM server did not answer the low-dose-mode "
             "query.\n",
             "  the procedure ended after 2 of 4 holes\n", "not visited:    2 (the procedure ended first)\n"},
            1,
            "the TEM server did not answer the low-dose-mode query.",
            {"the procedure has not finished", "procedure:      finished"}},
        Collection{"k2_stopped",
                   "k2",
                   6,
                   "EE",
                   false,
                   false,
                   0,
                   false,
                   "",
                   {"  the procedure ended after 2 of 6 holes\n"},
                   1},
        Collection{"de20_whole",
                   "de20",
                   2,
                   "EE",
                   true,
                   false,
                   0,
                   false,
                   "",
                   {"Every one of the 2 holes was exposed once", "2 of 2 announced to Orvane by talmera4\n",
                    "procedure:      finished\n"},
                   0},
        Collection{
            "k2_whole_without_images",
            "k2",
            3,
            "EEE",
            true,
            false,
            0,
            false,
            "",
            {"Every one of the 3 holes was exposed once", "3 of 3 announced to Orvane by KestrinGatanK2\n",
             "holes exposed:  3 of 3: hole 1 (site 1,0); hole 2 (site 2,0); hole 3 (site 3,0)\n"},
            0},
        Collection{"k2_zero_gain",
                   "k2",
                   3,
                   "EEE",
                   true,
                   true,
                   0,
                   false,
                   "",
                   {"  GainRef.mrc is not a real reference"},
                   1},
        // A hole lost on the way, the collection going on: the lost hole by name, no stop.
        Collection{
            "k2_hole_lost_and_went_on",
            "k2",
            6,
            "EEFEEE",
            true,
            false,
            0,
            false,
            "",
            {"holes exposed:  5 of 6: hole 1 (site 1,0); hole 2 (site 2,0); hole 4 (site 4,0);",
             "holes lost:     1: hole 3: its exposure request failed (EM Camera return an SOCKET error.)\n",
             "  hole 3 is lost: its exposure request failed"},
            1},
        Collection{
            "k2_stack_not_saved",
            "k2",
            3,
            "ESE",
            true,
            false,
            0,
            false,
            "",
            {"holes lost:     1: hole 2: its stack stack_0002.mrc is not saved: No space left on device\n"},
            1},
        Collection{"de20_skipped_site",
                   "de20",
                   4,
                   "EKEE",
                   true,
                   false,
                   0,
                   false,
                   "",
                   {"holes skipped:  1: site 2,1: no hole there\n", "holes exposed:  3 of 4",
                    "Every hole found (3 of the 4 sites; 1 without a hole skipped)", kAllWell},
                   0},
        // The camera host started again with a log of its own: the exposures are counted from talmera4 and
        // the server, and the summary says the true defocus is not known.
        Collection{"k2_camera_host_restarted",
                   "k2",
                   6,
                   "EEEEEE",
                   true,
                   false,
                   2,
                   false,
                   "",
                   {"holes exposed:  6 of 6", "Orvane fitted:  6 of them; not fitted: none\n",
                    "  the camera host logged 4 exposures for the 6 the server answered"},
                   1},
        Collection{"k2_every_notice_failed",
                   "k2",
                   3,
                   "EEE",
                   true,
                   false,
                   0,
                   true,
                   "",
                   {"notices:        0 of 3 announced to Orvane by KestrinGatanK2, 3 failed to send\n",
                    "  stack_0001.mrc was not fitted\n"},
                   1},
        Collection{"de20_every_notice_failed",
                   "de20",
                   2,
                   "EE",
                   true,
                   false,
                   0,
                   true,
                   "",
                   {"notices:        0 of 2 announced to Orvane by talmera4, 2 failed to send\n"},
                   1},
        Collection{"k2_server_died",
                   "k2",
                   4,
                   "EFFF",
                   true,
                   false,
                   0,
                   false,
                   "KestrinGatanK2 (k2.log) had ended before its stop, with status 137",
                   {"ended:          KestrinGatanK2 (k2.log) had ended before its stop, with status 137\n",
                    "holes lost:     3: hole 2: its exposure request failed"},
                   1},
        Collection{"orvane_died",
                   "k2",
                   3,
                   "EUU",
                   true,
                   false,
                   0,
                   false,
                   "Orvane had ended before its stop, with status 137",
                   {"Orvane fitted:  1 of them; not fitted: stack_0002.mrc; stack_0003.mrc\n",
                    "ended:          Orvane had ended before its stop, with status 137\n"},
                   1}),
    [](const testing::TestParamInfo<Collection>& info) { return std::string(info.param.what); });

// The collection script over stand-ins of the programs that only say what the script waits for: the camera
// host is slow to be ready, and the K2 server dies as soon as it has said its ports for the collection. The
// script says what it waits for, names the server that died and still ends with the summary, printed last.
TEST(DemoCollection, ASlowHostIsWaitedForAloudAndADeadServerStillGetsTheSummaryLast) {
    TemporaryHome home;
    const auto build = home.Path() / "build";
    // A stand-in that serves: until SIGTERM, on which it ends as the programs do, with status 0.
    const std::string serve = "trap 'kill $!; exit 0' TERM; sleep 300 & wait\n";
    const auto stub = [&build](const std::string& relative, const std::string& body) {
        const auto path = build / relative;
        WriteText(path, "#!/bin/bash\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    stub("sim/temserver/temsim",
         "case \" $* \" in\n"
         "*' --print-hole-lattice '*) printf 'x_vector = 50 0\\ny_vector = 0 50\\ndiameter = 30\\n'; exit 0 "
         ";;\n"
         "*' --print-empty-area '*) printf 'empty_area_x = 0.00025\\nempty_area_y = 0.00025\\n'; exit 0 ;;\n"
         "esac\n"
         "printf 'command port 101\\nquery port 102\\nstate port 103\\n'\n" +
             serve);
    stub("plugin/regsvr/marlccd-regsvr", "exit 0\n");
    stub("sim/dmhost/dmhost", "sleep 6; echo ready\n" + serve);
    stub("ctfserver/Orvane",
         "case \" $* \" in *' --ui close '*) exit 0 ;; esac\n"
         "echo 'Listening on port 104'\n" +
             serve);
    // In its DoseFragCounting mode (radio button 1026) the server says its ports and dies.
    stub("camserver/k2/KestrinGatanK2",
         "case \" $* \" in *' --ui close '*) exit 0 ;; esac\n"
         "echo 'Row: 10:00:00 | 127.0.0.1 | Ready | Listening on port: 105'\n"
         "echo 'Row: 10:00:00 | 127.0.0.1 | Ready | Listening on TV port: 106'\n"
         "case \" $* \" in *' set 1026 1 '*) exit 9 ;; esac\n" +
             serve);
    stub("talmera4/app/talmera4", "exit 0\n");

    const auto out = home.Path() / "out";
    const ProgramRun run =
        RunCommand("MESH_X=1 MESH_Y=1 bash '" + std::string(T4_SOURCE_DIR) + "/demo/collection.sh' '" +
                   build.string() + "' '" + out.string() + "' k2");
    const std::string& output = run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << output;
    EXPECT_NE(output.find("waiting for the camera host dmhost to be ready ("), std::string::npos) << output;
    // The script's own line, then the summary, which names the server among its problems and ends the output.
    const size_t died = output.find("\nKestrinGatanK2 (k2.log) had ended before its stop, with status 9\n");
    const size_t summary = output.find("\n== Summary of the collection (KestrinGatanK2)\n");
    ASSERT_NE(died, std::string::npos) << output;
    ASSERT_NE(summary, std::string::npos) << output;
    EXPECT_LT(died, summary) << output;
    EXPECT_EQ(output.find("\n== ", summary + 1), std::string::npos) << output;
    EXPECT_NE(output.find("\nended:          KestrinGatanK2 (k2.log) had ended before its stop", summary),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\n  KestrinGatanK2 (k2.log) had ended before its stop, with status 9\n", summary),
              std::string::npos)
        << output;
    EXPECT_EQ(output.rfind("\nNOT every hole was exposed once and fitted:\n"),
              output.find("\nNOT every hole was exposed once and fitted:\n", summary))
        << output;
    EXPECT_EQ(output.substr(output.rfind('\n', output.size() - 2) + 1, 2), "  ")
        << "a problem is the last line";
}

}  // namespace
