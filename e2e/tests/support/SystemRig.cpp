/*
 * Brings up temsim, dmhost, KestrinGatanK2 and Orvane as logged child processes in the rig's
 * temporary home, each only after the one before succeeded, and learns their ports from their
 * logs. The fault methods stop a server and hold its ports until a restart binds the same numbers.
 * StartCollection runs talmera4 with UI actions built from values temsim prints. NoteSaved reads
 * talmera4's log a line at a time, keeping the bytes of each file reported, and the Expect methods
 * check those files and the servers' exits.
 */
#include "support/SystemRig.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/PatientLimits.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/WaitUntil.h"

namespace {

// The number that follows text on a line of the log, once the line is complete; 0 when the program ended
// or the bound passed first.
uint16_t NumberAfter(ChildProcess& program, const std::string& text) {
    std::optional<uint16_t> number;
    WaitUntil(
        [&] {
            const std::string log = program.logText();
            const size_t at = log.find(text);
            // A match counts only once its newline is in the log, so stoi never reads a number
            // still being written; "command port 40123\n" gives 40123, stoi stopping at the
            // newline.
            if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
                number = static_cast<uint16_t>(std::stoi(log.substr(at + text.size())));
            }
            return number || !program.running();
        },
        SystemRig::kBound);
    return number.value_or(0);
}

// "key = A B ..." lines of a program that prints them and exits.
std::map<std::string, std::vector<double>> PrintedValues(const std::vector<std::string>& arguments) {
    ChildProcess program(arguments);
    std::map<std::string, std::vector<double>> values;
    while (auto line = program.readLine()) {
        const size_t equals = line->find(" = ");
        // "x_vector = 1200 -35" gives values["x_vector"] = {1200, -35}; a repeated key appends to
        // the same vector.
        if (equals == std::string::npos) continue;
        std::istringstream numbers(line->substr(equals + 3));
        for (double value; numbers >> value;) values[line->substr(0, equals)].push_back(value);
    }
    program.wait();
    return values;
}

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Tail(const std::string& text, size_t lines) {
    if (text.empty()) return text;  // a log still empty has no line to cut at
    size_t at = text.size();
    // Steps back over lines + 1 newlines: for "a\nb\nc\n" and 1 line, at goes 6, 5, 3, giving
    // "c\n". With fewer newlines rfind gives npos and the whole text is kept.
    for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

std::string Whole(double value) {
    // Rounds to the nearest integer: 1199.6 gives "1200".
    return std::to_string(std::lround(value));
}

std::string Nanometres(double metres) {
    // The sign is dropped because the stage button chooses the direction: -2.5e-5 m gives "25000".
    return std::to_string(std::lround(std::fabs(metres) * 1e9));
}

}  // namespace

SystemRig::SystemRig(RigSetup setup) : setup_(std::move(setup)) {
    std::filesystem::create_directories(home_.Path() / "images");
    std::filesystem::create_directories(home_.Path() / "talmera4" / "setting");
    std::filesystem::create_directories(home_.Path() / "kestrin");
    std::filesystem::create_directories(home_.Path() / "orvane");
    // Copied into the setting folder of the talmera4 home that StartCollection passes as --home.
    std::filesystem::copy_file(std::string(T4_SOURCE_DIR) + "/demo/Procedure.ini",
                               home_.Path() / "talmera4" / "setting" / "Procedure.ini");
    // The plug-in is registered before dmhost, which loads it, starts.
    ChildProcess registration(
        {BuiltProgram("plugin/regsvr/marlccd-regsvr"), BuiltProgram("plugin/marlccd/libMarlCCD.so")});
    // Each step runs only while failure_ is empty, so failure_ names the first step that failed
    // and later servers are not started.
    if (registration.wait() != 0) failure_ = "the plug-in was not registered";
    if (Ready() && !StartTem(setup_.temOptions)) failure_ = "temsim did not start";
    if (Ready() && !StartHost()) failure_ = "dmhost did not start";
    if (Ready() && !StartCamera()) failure_ = "KestrinGatanK2 did not start";
    if (Ready()) StartOrvane();
}

SystemRig::~SystemRig() {
    // talmera4 first, so that no request of it meets a server that is going.
    talmera4_.reset();
    camera_.reset();
    host_.reset();
    orvane_.reset();
    tem_.reset();
}

std::optional<int> SystemRig::TerminateTem() {
    const auto status = tem_->terminateWithin(kBound);
    // The ports stay held after temsim ends until StartTem releases them, so a restart can bind
    // the same numbers.
    HoldClosed({commandPort_, queryPort_, statePort_});
    return status;
}

std::optional<int> SystemRig::TerminateCamera() {
    const auto status = camera_->terminateWithin(kBound);
    // Held until StartCamera releases them for the restarted server.
    HoldClosed({emPort_, tvPort_});
    return status;
}

void SystemRig::KillOrvane() {
    orvane_->kill();
    // Nothing releases this port again, so Orvane stays away for the rest of the rig's life.
    HoldClosed({orvanePort_});
}

void SystemRig::HoldClosed(std::initializer_list<uint16_t> ports) {
    // Each ClosedPort stays in closed_ until ReleaseClosed or the rig's destruction.
    for (const uint16_t port : ports) closed_.push_back(std::make_unique<ClosedPort>(port));
}

void SystemRig::ReleaseClosed(std::initializer_list<uint16_t> ports) {
    // Destroying the matching entries frees those ports; this must happen before a server is
    // started on them.
    std::erase_if(closed_, [&](const auto& closed) {
        return std::find(ports.begin(), ports.end(), closed->port()) != ports.end();
    });
}

bool SystemRig::StartTem(const std::vector<std::string>& options) {
    // On the first start the ports are still 0, so temsim is given 0 for each and picks its own.
    ReleaseClosed({commandPort_, queryPort_, statePort_});
    std::vector<std::string> arguments = {
        BuiltProgram("sim/temserver/temsim"), "--port",       std::to_string(commandPort_), "--query-port",
        std::to_string(queryPort_),           "--state-port", std::to_string(statePort_)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    tem_ = std::make_unique<ChildProcess>(
        arguments, ChildOptions::Logged(home_.Path() / ("temsim-" + std::to_string(++temRuns_) + ".log")));
    const uint16_t command = NumberAfter(*tem_, "command port ");
    const uint16_t query = NumberAfter(*tem_, "query port ");
    const uint16_t state = NumberAfter(*tem_, "state port ");
    if (command == 0 || query == 0 || state == 0) return false;
    // After a restart the ports must be the ones talmera4 already uses; different numbers count as
    // a failed start.
    if (commandPort_ != 0 && (command != commandPort_ || query != queryPort_ || state != statePort_))
        return false;
    commandPort_ = command;
    queryPort_ = query;
    statePort_ = state;
    return true;
}

bool SystemRig::StartHost() {
    // dmhost reaches temsim on its state port, so StartTem must have set statePort_ first.
    host_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{BuiltProgram("sim/dmhost/dmhost"), "--plugin",
                                 BuiltProgram("plugin/marlccd/libMarlCCD.so"), "--pattern", "scene", "--tem",
                                 "127.0.0.1:" + std::to_string(statePort_)},
        ChildOptions::Logged(home_.Path() / ("dmhost-" + std::to_string(++hostRuns_) + ".log")));
    // True only when dmhost printed its ready line and is still running afterwards; an exit before
    // or just after the line fails.
    return WaitUntil([this] { return host_->logCount("ready\n") > 0 || !host_->running(); }, kBound) &&
           host_->running();
}

bool SystemRig::StartCamera() {
    ReleaseClosed({emPort_, tvPort_});
    camera_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{BuiltProgram("camserver/k2/KestrinGatanK2"), "--headless", "--home",
                                 (home_.Path() / "kestrin").string(), "--em-port", std::to_string(emPort_),
                                 "--tv-port", std::to_string(tvPort_)},
        ChildOptions::Logged(home_.Path() / ("kestrin-" + std::to_string(++cameraRuns_) + ".log")));
    const uint16_t em = NumberAfter(*camera_, "Listening on port: ");
    const uint16_t tv = NumberAfter(*camera_, "Listening on TV port: ");
    // As in StartTem: no port, or a port other than the earlier one after a restart, is a failed
    // start.
    if (em == 0 || tv == 0 || (emPort_ != 0 && (em != emPort_ || tv != tvPort_))) return false;
    emPort_ = em;
    tvPort_ = tv;
    return true;
}

void SystemRig::StartOrvane() {
    if (!setup_.orvane) {
        // Without Orvane a ClosedPort of its own supplies a port where nothing listens; it stays
        // in closed_ for the rig's lifetime.
        orvanePort_ = closed_.emplace_back(std::make_unique<ClosedPort>())->port();
        return;
    }
    // The fit of the collection's images: 300 kV, 1 A pixels (1 um detector pixels at 10000x), binned by 2.
    std::vector<std::string> arguments = {BuiltProgram("ctfserver/Orvane"),   "--headless", "--home",
                                          (home_.Path() / "orvane").string(), "--port",     "0"};
    for (const char* action :
         {"set 1003 300", "set 1004 2.12", "set 1016 0.14", "set 1005 2", "set 1007 10000", "set 1008 1",
          "set 1013 5000", "set 1014 40000", "press \"Start server\""}) {
        // Each action goes to Orvane as a --ui option, in this order, with the server started
        // last.
        arguments.push_back("--ui");
        arguments.push_back(action);
    }
    orvane_ = std::make_unique<ChildProcess>(arguments, ChildOptions::Logged(home_.Path() / "orvane.log"));
    orvanePort_ = NumberAfter(*orvane_, "Listening on port ");
    // This runs after the constructor's checks, but setting failure_ still turns Ready() false.
    if (orvanePort_ == 0) failure_ = "Orvane did not start";
}

std::vector<std::string> SystemRig::CollectionActions() const {
    const std::string temsim = BuiltProgram("sim/temserver/temsim");
    // Each value is read with at(0), which throws std::out_of_range when temsim printed no such
    // key, as operator[] then makes an empty vector.
    auto lattice = PrintedValues({temsim, "--print-hole-lattice"});
    auto empty = PrintedValues({temsim, "--print-empty-area"});
    const double emptyX = empty["empty_area_x"].at(0), emptyY = empty["empty_area_y"].at(0);
    // Stage buttons: 32805 +X, 32802 -X, 32803 +Y, 32804 -Y, each by the step of edit 32795 (nm).
    const std::string toX = emptyX >= 0 ? "32805" : "32802", backX = emptyX >= 0 ? "32802" : "32805";
    const std::string toY = emptyY >= 0 ? "32803" : "32804", backY = emptyY >= 0 ? "32804" : "32803";
    const std::string images = (home_.Path() / "images").string();
    // Left 1663 to Right 2174 spans 2174 - 1663 + 1 = 512 pixels, and Top 1599 to Bottom 2110 the
    // same.
    return {
        // A 512 x 512 EM image from the sensor's centre, where the hole search centres the holes.
        "set \"EM Camera/Region/Left\" 1663", "set \"EM Camera/Region/Top\" 1599",
        "set \"EM Camera/Region/Right\" 2174", "set \"EM Camera/Region/Bottom\" 2110",
        "set \"Flat Field/N Dark\" 1", "set \"Flat Field/N Bright\" 1", "set \"Save Image/Folder\" " + images,
        "set \"Save Image/Enable\" 1", "set \"Save Image/IP\" 127.0.0.1",
        "set \"Save Image/Port\" " + std::to_string(orvanePort_), "set \"Auto Focus/Defocs(A)/High\" 30000",
        "set \"Defous Series/# 0\" 1.2", "set \"Defous Series/# 1\" 1.8", "set \"Defous Series/# 2\" 2.4",
        "set \"Hole Search/X vector/x\" " + Whole(lattice["x_vector"].at(0)),
        "set \"Hole Search/X vector/y\" " + Whole(lattice["x_vector"].at(1)),
        "set \"Hole Search/Y vector/x\" " + Whole(lattice["y_vector"].at(0)),
        "set \"Hole Search/Y vector/y\" " + Whole(lattice["y_vector"].at(1)),
        "set \"Hole Search/Diameter\" " + Whole(lattice["diameter"].at(0)),
        "set \"Hole Search/X axis\" " + std::to_string(setup_.meshX),
        "set \"Hole Search/Y axis\" " + std::to_string(setup_.meshY),
        // The references over the empty area, then back; the live view and ToScreen; the procedure.
        "set 32795 " + Nanometres(emptyX), "press " + toX, "set 32795 " + Nanometres(emptyY), "press " + toY,
        "wait idle", "press 32780", "wait idle", "set 32795 " + Nanometres(emptyX), "press " + backX,
        "set 32795 " + Nanometres(emptyY), "press " + backY, "wait idle", "press 32775", "press 32778",
        "wait idle", "select 103 \"00 Grid\"", "press 32772", "wait idle", "close"};
}

void SystemRig::StartCollection() {
    // talmera4 gets temsim's command and query ports and the camera's EM and TV ports, so it must
    // start after those servers.
    std::vector<std::string> arguments = {"--headless",
                                          "--home",
                                          (home_.Path() / "talmera4").string(),
                                          "--tem-ports",
                                          std::to_string(commandPort_) + "," + std::to_string(queryPort_),
                                          "--camera-ports",
                                          std::to_string(emPort_) + "," + std::to_string(tvPort_)};
    for (const std::string& action : CollectionActions()) {
        arguments.push_back("--ui");
        arguments.push_back(action);
    }
    talmera4_ = std::make_unique<ChildProcess>(PatientTalmera4(arguments),
                                               ChildOptions::Logged(home_.Path() / "talmera4.log"));
}

void SystemRig::NoteSaved() {
    if (!talmera4_) return;
    const std::string log = talmera4_->logText();
    // Reads only complete lines after noted_; a last line without its newline waits for the next
    // call, and no line is read twice.
    for (size_t end = log.find('\n', noted_); end != std::string::npos; end = log.find('\n', noted_)) {
        const std::string line = log.substr(noted_, end - noted_);
        noted_ = end + 1;
        for (const std::string key : {"Result: Save image to ", "Result: Dark: ", "Result: Gain: "}) {
            // rfind at 0 tests the prefix. Dark and gain references go only into written_; saved
            // images go into both saved_ and written_.
            if (line.rfind(key, 0) != 0) continue;
            const std::filesystem::path path = line.substr(key.size());
            if (key == "Result: Save image to ") saved_.push_back(path);
            // The bytes are read at the moment of the report, so ExpectSavedFilesIntact can detect
            // a later change.
            written_.emplace_back(path, FileBytes(path));
        }
    }
}

bool SystemRig::WaitFor(const std::function<bool()>& condition) {
    return WaitUntil(
        [&] {
            // Noting on every poll reads each file soon after its report.
            NoteSaved();
            return condition();
        },
        kBound);
}

bool SystemRig::WaitForSaved(size_t count) {
    return WaitFor([&] { return saved_.size() >= count; });
}

std::optional<int> SystemRig::WaitForTalmera4() {
    // A failed action leaves the program open, as it does for a person: that ends the wait too.
    WaitFor([this] { return !talmera4_->running() || talmera4_->logCount("Action failed") > 0; });
    // The wait may end on a failed action with talmera4 still open, or on kBound; either way it is
    // terminated and the test fails without a status.
    if (talmera4_->running()) {
        ADD_FAILURE() << "talmera4 is still running";
        talmera4_->terminateWithin(kBound);
        return std::nullopt;
    }
    // Lines written just before the exit are noted too.
    NoteSaved();
    // The program has ended, so this returns its status without waiting.
    return talmera4_->waitForExit(kBound);
}

void SystemRig::ExpectSavedFilesIntact() {
    NoteSaved();
    std::set<std::filesystem::path> names;
    for (const auto& [path, bytes] : written_) {
        // Each report names a file of its own: none replaced an earlier one.
        EXPECT_TRUE(names.insert(path).second) << path << " was written twice";
        EXPECT_GT(bytes.size(), 1024u) << path;
        // Reread now and compared with the bytes kept at the report.
        EXPECT_TRUE(FileBytes(path) == bytes) << path << " changed after it was saved";
    }
    std::set<std::filesystem::path> present;
    for (const auto& entry : std::filesystem::directory_iterator(home_.Path() / "images")) {
        present.insert(entry.path());
    }
    // Compared as sets, so order does not matter, but each reported path must be spelled as
    // directory_iterator gives it.
    EXPECT_EQ(present, std::set<std::filesystem::path>(saved_.begin(), saved_.end()));
}

void SystemRig::ExpectServersEndOnSigterm() {
    for (auto* program : {&tem_, &host_, &camera_, &orvane_}) {
        // Servers never started, already ended or killed are skipped; talmera4 is not among them.
        if (!*program || !(*program)->running()) continue;
        const auto status = (*program)->terminateWithin(kBound);
        // ASSERT_TRUE returns from this method, so servers after one that did not end are not
        // checked.
        ASSERT_TRUE(status) << (*program)->logPath() << " did not end on SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << (*program)->logPath() << ": " << DescribeStatus(*status);
    }
}

std::string SystemRig::Logs() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
        // Only .log files directly in the home are shown, 40 lines each, in the directory's order.
        if (entry.path().extension() != ".log") continue;
        text += "== " + entry.path().filename().string() + "\n" + Tail(FileBytes(entry.path()), 40);
    }
    return text;
}
