// Orvane under load: a dozen senders at once announce small images of known defocus, one notice in ten
// hostile. A good sender waits for the row of its notice, which it knows by the drift it sent (its request's
// number), before it sends the next: every good notice must give one row naming its file, and the fits of one
// file must agree. (Unpaced, the senders would outrun the fits, and Orvane drops a peer's notices beyond the
// 2048 it may have waiting for their run, with a status line.)
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LoadRun.h"
#include "support/RawClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/CtfFindCall.h"
#include "testsupport/OrvaneTest.h"

namespace {

// Images of 256 x 256 pixels of 2.948 A (binning 1 of 29.48 um at 100000 x), fitted in tiles of 64.
constexpr int32_t kSide = 256;
constexpr double kDefocus[] = {12000.0, 15000.0, 18000.0, 21000.0};
constexpr int kTile = 64;

// A row as Orvane prints it: "Row: n name Df1 Df2 difference Angast CC Drift".
struct Row {
    std::string name, fit;  // fit: Df1 to CC as printed
    double drift = -1.0;
};

std::optional<Row> ParseRow(const std::string& line) {
    std::istringstream in(line);
    std::string label, n, df1, df2, difference, angast, cc;
    Row row;
    in >> label >> n >> row.name >> df1 >> df2 >> difference >> angast >> cc >> row.drift;
    if (in.fail() || label != "Row:") return std::nullopt;
    row.fit = df1 + " " + df2 + " " + difference + " " + angast + " " + cc;
    return row;
}

std::string ImageName(int index) {
    return "image" + std::to_string(index % std::size(kDefocus)) + ".mrc";
}

// The rows that have come, by the request each answers.
class Rows {
public:
    void Add(const std::string& line) {
        if (line.rfind("Row: ", 0) != 0) return;
        std::lock_guard lock(mutex_);
        const auto row = ParseRow(line);
        if (!row) {
            unreadable_.push_back(line);
            return;
        }
        const int index = static_cast<int>(row->drift);
        if (!rows_.emplace(index, *row).second) repeated_.push_back(line);
        changed_.notify_all();
    }
    // The row of request index, once it has come; nothing after a minute without it.
    std::optional<Row> WaitFor(int index) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return rows_.count(index) > 0; })) {
            return std::nullopt;
        }
        return rows_.at(index);
    }
    std::map<int, Row> All() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<std::string> Unreadable() const {
        std::lock_guard lock(mutex_);
        return unreadable_;
    }
    std::vector<std::string> Repeated() const {
        std::lock_guard lock(mutex_);
        return repeated_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Row> rows_;
    std::vector<std::string> unreadable_, repeated_;
};

class OrvaneLoad {
public:
    OrvaneLoad(const TemporaryFolder& folder, uint16_t port, Rows& rows)
        : folder_(folder), port_(port), rows_(rows) {}

    bool Prepare() {
        for (size_t i = 0; i < std::size(kDefocus); ++i) {
            SyntheticCtf settings;
            settings.nx = settings.ny = kSide;
            settings.df1 = settings.df2 = kDefocus[i];
            settings.seed = static_cast<uint32_t>(i + 1);
            if (!WriteMrc(folder_.File(ImageName(static_cast<int>(i))), kSide, kSide, 2,
                          MakeSyntheticImage(settings), static_cast<float>(settings.pixelSize))) {
                return false;
            }
        }
        // An image that claims far more pixels than it holds.
        WriteRawMrc(folder_.File("huge.mrc"), 65536, 65536, 2, 64);
        return true;
    }

    // Answered when its row has come; the drift names the request in its row.
    std::string Good(int index) const {
        if (!SendAndAwaitClose(port_, NoticeBytes(folder_.File(ImageName(index)), index))) {
            return "notice not taken in";
        }
        const auto row = rows_.WaitFor(index);
        if (!row) return "no row";
        if (row->name != ImageName(index)) return "row of " + row->name;
        return "";
    }

    void Bad(int index, Hostile kind) const {
        platform::TcpSocket socket = ConnectLocal(port_);
        if (!socket.valid()) return;
        std::vector<uint8_t> notice = NoticeBytes(folder_.File(ImageName(index)), index);
        switch (kind) {
            case Hostile::MidChunkDisconnect:
                socket.sendAll(notice.data(), 150);
                return;
            case Hostile::ShortCommand:
                socket.sendAll(notice.data(), 20);
                return;
            case Hostile::WrongAcknowledgement: {
                // A notice of a file that is not there, with more after it than a notice has.
                notice = NoticeBytes(folder_.File("missing.mrc"));
                notice.resize(4 * notice.size(), 0x5A);
                socket.sendAll(notice.data(), notice.size());
                ReadUntilClosed(socket);
                return;
            }
            case Hostile::HugeSize: {
                notice = NoticeBytes(folder_.File("huge.mrc"));
                socket.sendAll(notice.data(), notice.size());
                ReadUntilClosed(socket);
                return;
            }
            case Hostile::Silent:
            case Hostile::Garbage:
            case Hostile::Idle:
                ActAsAnyProtocol(kind, socket, index, notice.size());
                return;
        }
    }

private:
    const TemporaryFolder& folder_;
    uint16_t port_;
    Rows& rows_;
};

TEST(OrvaneSoak, FitsEveryGoodNoticeAmongHostileSenders) {
    TemporaryFolder folder;
    const auto bin = PrepareOrvaneFolder(folder, CtfFindLibrary());
    Rows rows;  // outlives the program, whose lines it takes until the end
    ChildProcess orvane({(bin / "Orvane").string(), "--headless", "--port", "0", "--home", folder.File(""),
                         "--ui", "set 1005 1", "--ui", "set 1008 29.48", "--ui",
                         "set 1009 " + std::to_string(kTile), "--ui", "press \"Start server\""});
    uint16_t port = 0;
    while (port == 0) {
        const auto line = orvane.readLine(std::chrono::seconds(60));
        ASSERT_TRUE(line);
        if (line->rfind("Listening on port ", 0) == 0)
            port = static_cast<uint16_t>(std::stoi(line->substr(18)));
    }
    orvane.drainOutput([&rows](const std::string& line) { rows.Add(line); });

    const LoadPlan plan = SoakPlan();
    OrvaneLoad load(folder, port, rows);
    ASSERT_TRUE(load.Prepare());
    LoadRun run("Orvane", orvane.pid(), plan);
    const LoadFigures figures = run.Run([&load](int, int index) { return load.Good(index); },
                                        [&load](int, int index, Hostile kind) { load.Bad(index, kind); });
    ReportFigures(figures);

    // No row but those of the good notices, and the fits of one file all alike.
    EXPECT_EQ(rows.All().size(), static_cast<size_t>(figures.good));
    EXPECT_EQ(rows.Unreadable(), std::vector<std::string>{});
    EXPECT_EQ(rows.Repeated(), std::vector<std::string>{});
    std::map<std::string, std::string> fitOf;
    for (const auto& [index, row] : rows.All()) {
        const auto [known, first] = fitOf.emplace(row.name, row.fit);
        EXPECT_EQ(known->second, row.fit) << row.name;
        if (first) std::printf("%s: %s\n", row.name.c_str(), row.fit.c_str());
    }
    // Each row keeps its cells and the thumbnail of its spectrum, one byte a pixel of the tile.
    ExpectSound(figures, RssBoundKiB(plan.requests, kTile * kTile + 512));
    EXPECT_EQ(orvane.terminate(), 0);
}

}  // namespace
