/*
 * Drives the network listener end to end through a dialog whose UI-thread tasks run on a separate
 * thread that runs the dispatcher. Notices of 208 bytes are sent over TCP, and the fit library is
 * replaced by an echo library. Work reaches the UI thread through dispatcher.Send, which the tests
 * use as a barrier, or Post, which only queues. Status text arrives from that thread and is
 * collected under a mutex. The tests check the order of rows, concurrent senders, close with runs
 * still queued, refused notices, resource growth, per-peer queue bounds, duplicate dropping and
 * the allowed-folder check.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/OrvaneIds.h"
#include "platform/win/Event.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Socket.h"
#include "platform/win/Thread.h"
#include "support/PatientLimits.h"
#include "testsupport/CtfFindCall.h"
#include "testsupport/OrvaneTest.h"
#include "testsupport/WaitUntil.h"

namespace {

// ru_maxrss is a peak that only rises, so a difference between two reads bounds the growth between
// them; on Linux it is in kilobytes.
long PeakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Orvane's dialog on a user-interface thread of its own, listening on an ephemeral port, running the echo
// library.
class Listening : public testing::Test {
protected:
    // The echo library is copied under the file name the dialog loads from bin, and port 0 picks
    // an ephemeral port.
    void SetUp() override {
        std::filesystem::path bin = folder.File("bin");
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(EchoLibrary(), bin / "libctffind33.so");
        dialog = std::make_unique<COrvaneDlg>(
            dispatcher, COrvaneDlg::Options{folder.File("ctffind.dat"), bin, std::nullopt, uint16_t{0}});
        // The callback is called on the UI thread and read from the test thread, hence the lock.
        dialog->StatusShown = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            statuses.push_back(text);
        };
        ASSERT_TRUE(uiThread.Start([this] { dispatcher.Run(); }));
        // The setup runs on the UI thread. Listening must be installed before the click, because
        // the click starts the server and reports its port. The check below relies on Send
        // returning only after this block ran.
        dispatcher.Send([this] {
            dialog->OnInitDialog();
            dialog->Controls.SetText(IDC_TILESIZE, "4");
            dialog->Listening = [this](uint16_t listening) { port = listening; };
            dialog->Controls.Click(IDC_STARTSERVER);
        });
        ASSERT_NE(port, 0);
    }
    // The UI thread is stopped and joined before the dialog is destroyed, so no queued task can
    // touch a freed dialog.
    void TearDown() override {
        dispatcher.Stop();
        uiThread.Join();
        dialog.reset();
    }

    // Waits until the user-interface thread has made `rows` rows and has nothing queued.
    bool WaitForRows(int rows) {
        // RowCount is read on the UI thread through Send, so each poll also waits for work already
        // queued there. Returning count == rows makes too many rows a failure as well.
        int count = 0;
        WaitUntil([&] {
            dispatcher.Send([&] { count = dialog->RowCount(); });
            return count >= rows;
        });
        return count == rows;
    }
    // The status line has shown text.
    bool Shown(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }
    std::string Cell(int row, int column) { return dialog->Grid.GetTextMatrix(row, column); }
    // Every image is a valid 8x8 mode-2 MRC of constant value, enough for the echo library to make
    // a row.
    std::string Image(const std::string& name) {
        const std::string path = folder.File(name);
        WriteMrc(path, 8, 8, 2, std::vector<float>(64, 1.0f), 1.0f);
        return path;
    }

    TemporaryFolder folder;
    ui::Dispatcher dispatcher;
    win::Thread uiThread;
    std::unique_ptr<COrvaneDlg> dialog;
    uint16_t port = 0;
    std::mutex mutex;
    std::vector<std::string> statuses;
};

// A second click must not report a new port, and the first port still takes notices.
TEST_F(Listening, ButtonReadsListeningAndASecondPressStartsNothing) {
    EXPECT_EQ(dialog->Controls.GetText(IDC_STARTSERVER), "Listening");
    const uint16_t first = port;
    port = 0;
    dispatcher.Send([this] { dialog->Controls.Click(IDC_STARTSERVER); });
    EXPECT_EQ(port, 0);
    EXPECT_TRUE(SendPieces(first, NoticeBytes(Image("one.mrc")), {208}));
    EXPECT_TRUE(WaitForRows(1));
}

// Notices are sent one after another over separate connections. Row i+1 must hold notice i, and
// only notice 7 carries drift 1.25, so rows 8 and 9 show 1.25 and 0.00.
TEST_F(Listening, ThousandNoticesBackToBackGiveThousandRowsInOrder) {
    constexpr int kNotices = 1000;
    std::vector<std::string> paths;
    for (int i = 0; i < kNotices; ++i) paths.push_back(Image("n" + std::to_string(i) + ".mrc"));
    for (int i = 0; i < kNotices; ++i)
        ASSERT_TRUE(SendPieces(port, NoticeBytes(paths[i], i == 7 ? 1.25 : 0.0), {208}));
    ASSERT_TRUE(WaitForRows(kNotices));
    for (int i = 0; i < kNotices; ++i) {
        ASSERT_EQ(Cell(i + 1, 0), std::to_string(i + 1));
        ASSERT_EQ(Cell(i + 1, 1), "n" + std::to_string(i) + ".mrc");
        ASSERT_EQ(Cell(i + 1, 2), "   30000");  // the echo library's Df1: the highest defocus
    }
    EXPECT_EQ(Cell(8, 7), "  1.25");
    EXPECT_EQ(Cell(9, 7), "  0.00");
}

// Rows from different senders may interleave in any order. next[s] checks that each sender's
// notices appear once each, in the order that sender sent them.
TEST_F(Listening, FiftySendersAtOnceLoseNoNotice) {
    constexpr int kSenders = 50, kEach = 40;
    std::vector<std::vector<std::string>> paths(kSenders);
    for (int s = 0; s < kSenders; ++s) {
        for (int i = 0; i < kEach; ++i)
            paths[s].push_back(Image("s" + std::to_string(s) + "_" + std::to_string(i) + ".mrc"));
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (const std::string& path : paths[s])
                failed += SendPieces(port, NoticeBytes(path), {208}) ? 0 : 1;
        });
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(WaitForRows(kSenders * kEach));
    // Every notice once, and each sender's in the order it sent them.
    std::vector<int> next(kSenders, 0);
    for (int row = 1; row <= kSenders * kEach; ++row) {
        int s = -1, i = -1;
        ASSERT_EQ(std::sscanf(Cell(row, 1).c_str(), "s%d_%d.mrc", &s, &i), 2) << Cell(row, 1);
        ASSERT_TRUE(s >= 0 && s < kSenders) << Cell(row, 1);
        ASSERT_EQ(i, next[s]++) << Cell(row, 1);
    }
}

// Row 1's RowFinished blocks the UI thread until release. The other five notices are accepted
// meanwhile, and the posted OnClose waits behind that run. The empty Send returns only after the
// close has been handled.
TEST_F(Listening, CloseEndsAfterTheRunInProgressAndListsTheQueuedPaths) {
    win::Event running(win::EventReset::Manual, false), release(win::EventReset::Manual, false);
    std::vector<std::string> notRun;
    bool closed = false;
    dispatcher.Send([&] {
        // The first run stays in progress until released.
        dialog->RowFinished = [&](int row) {
            if (row != 1) return;
            running.Set();
            release.Wait();
        };
        dialog->NotRun = [&](const std::vector<std::string>& paths) { notRun = paths; };
        dialog->Closed = [&] { closed = true; };
    });
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(Image("q" + std::to_string(i) + ".mrc"));
    // Waiting for each close means the listener has handed every notice on before OnClose runs.
    ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(paths[0])));
    ASSERT_TRUE(running.Wait(60000));
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(paths[i])));
    dispatcher.Post([this] { dialog->OnClose(); });  // as the close box or a signal does
    release.Set();
    dispatcher.Send([] {});

    EXPECT_TRUE(closed);
    EXPECT_EQ(dialog->RowCount(), 1);
    EXPECT_EQ(Cell(1, 1), "q0.mrc");
    EXPECT_EQ(notRun, std::vector<std::string>(paths.begin() + 1, paths.end()));
    EXPECT_TRUE(Shown("Closed with 5 queued notices not run"));
    // The listener has ended with the close; nothing queues a run any more.
    EXPECT_FALSE(dialog->QueueRequest(paths[0], 0.0, "127.0.0.1"));
    dispatcher.Send([] {});
    EXPECT_EQ(dialog->RowCount(), 1);
}

TEST_F(Listening, BadNoticesAreRefusedWithoutHangOrGrowth) {
    const std::string fifo = folder.File("fifo.mrc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder.File("huge.mrc");
    WriteRawMrc(huge, 20000, 20000, 2, 500);  // claims 1.6 GB of pixels
    const std::string small = folder.File("small.mrc");
    {
        std::vector<char> bytes(500, 1);
        std::ofstream(small, std::ios::binary).write(bytes.data(), 500);
    }
    // A path of exactly 200 characters fills the field without its NUL.
    std::string longName = "p";
    const std::string prefix = folder.File("");
    longName.resize(200 - prefix.size() - 4, 'p');
    const std::string exact = Image(longName + ".mrc");
    ASSERT_EQ(exact.size(), 200u);

    // The listener closes a connection after it has handed its notice on: once the close is seen, the
    // count holds no socket of a notice.
    ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(Image("good0.mrc"))));
    ASSERT_TRUE(WaitForRows(1));
    const int descriptors = OpenDescriptors();
    const long peak = PeakResidentKilobytes();
    const size_t statusesBefore = statuses.size();
    win::MessageBoxRecorder recorder;

    // Each round's notices have a drift of their own, so that none is a duplicate of one still waiting.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& path : {fifo, folder.File(""), std::string("/dev/zero"), huge, small}) {
            ASSERT_TRUE(SendPieces(port, NoticeBytes(path, round), {208}));
        }
        // The pieces 50+100+58 add up to 208, so this notice is whole and must give a row. The
        // next, 100 bytes long, is dropped.
        ASSERT_TRUE(SendPieces(port, NoticeBytes(folder.File("good0.mrc"), round), {50, 100, 58}));
        ASSERT_TRUE(SendPieces(port, NoticeBytes(folder.File("good0.mrc"), round), {100}));  // cut short
        ASSERT_TRUE(SendPieces(port, NoticeBytes(exact, round), {208}));
    }
    ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(Image("good1.mrc"))));
    // Each of the 3 rounds adds two rows, the pieced good0 and the 200-character path. With good0
    // before and good1 after, that makes 8.
    ASSERT_TRUE(WaitForRows(1 + 3 * 2 + 1));
    EXPECT_EQ(Cell(2, 1), "good0.mrc");  // the one in pieces
    EXPECT_EQ(Cell(3, 1), longName + ".mrc");
    EXPECT_EQ(Cell(8, 1), "good1.mrc");
    // Descriptors must return to the baseline and peak memory may grow less than 200 MB, even
    // though the huge header claims far more.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_LT(PeakResidentKilobytes() - peak, 200 * 1024);

    auto boxes = recorder.Shown();
    ASSERT_EQ(boxes.size(), 3u);  // the 500-byte file has no whole header
    for (const auto& box : boxes) EXPECT_EQ(box.text, "Wrong MRC file! Abort.");

    std::lock_guard lock(mutex);
    std::vector<std::string> shown(statuses.begin() + static_cast<long>(statusesBefore), statuses.end());
    auto count = [&](const std::string& text) { return std::count(shown.begin(), shown.end(), text); };
    // The FIFO, the folder itself and /dev/zero are each refused three times, once per round,
    // without blocking on a read.
    EXPECT_EQ(count("Not a regular file: " + fifo), 3);
    EXPECT_EQ(count("Not a regular file: " + folder.File("")), 3);
    EXPECT_EQ(count("Not a regular file: /dev/zero"), 3);
    EXPECT_EQ(count("Failed to binning Image."), 3);  // the huge header
    EXPECT_EQ(count("Dropped a notice of 100 bytes (a notice has 208)"), 3);
}

// One connection from the local address `source` (any of 127/8) to 127.0.0.1:port that sends a whole
// notice and closes; with awaitClose it returns once the listener has closed it, after handing it on.
bool SendFrom(const char* source, uint16_t port, const std::vector<uint8_t>& bytes, bool awaitClose) {
    platform::TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    if (::inet_pton(AF_INET, source, &local.sin_addr) != 1 ||
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr) != 1 ||
        ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 ||
        !socket.sendAll(bytes.data(), bytes.size())) {
        return false;
    }
    if (!awaitClose) return true;
    // A recv result of 0 or less ends the wait; an orderly close by the listener gives 0.
    socket.setReceiveTimeout(std::chrono::seconds(60));
    uint8_t byte;
    return ::recv(socket.fd(), &byte, 1, 0) <= 0;
}

// The user-interface thread held busy, as by a long run, while this lives: notices only queue meanwhile. The
// events are shared with the held thread, which may still be leaving its wait when this has gone.
class HeldRuns {
public:
    // The posted task marks itself running and then blocks, and the constructor waits for that
    // mark. On return the UI thread is busy, and notices can only queue. The task holds its own
    // shared_ptr, so the events outlive this object.
    explicit HeldRuns(ui::Dispatcher& dispatcher) : events_(std::make_shared<Events>()) {
        dispatcher.Post([events = events_] {
            events->held.Set();
            events->release.Wait();
        });
        events_->held.Wait();
    }
    ~HeldRuns() { events_->release.Set(); }
    HeldRuns(const HeldRuns&) = delete;
    HeldRuns& operator=(const HeldRuns&) = delete;

private:
    struct Events {
        win::Event held{win::EventReset::Manual, false}, release{win::EventReset::Manual, false};
    };
    std::shared_ptr<Events> events_;
};

// Only the last flood notice waits for its close, which ensures the listener has taken all earlier
// notices before the good one is sent from another peer.
TEST_F(Listening, AFloodFromOnePeerDoesNotPushOutAnotherPeersNotice) {
    win::MessageBoxRecorder recorder;  // the flood's missing files
    // More than the whole queue holds: without a bound per peer the flood would fill it.
    constexpr size_t kFlood = NoticeQueue::kMaxWaiting + 4;
    const std::string good = Image("good.mrc");
    {
        HeldRuns held(dispatcher);
        for (size_t i = 0; i < kFlood; ++i) {
            ASSERT_TRUE(SendFrom("127.0.0.2", port,
                                 NoticeBytes("/missing/flood_" + std::to_string(i) + ".mrc"),
                                 i + 1 == kFlood))
                << i;
        }
        ASSERT_TRUE(SendFrom("127.0.0.1", port, NoticeBytes(good), true));
    }
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Cell(1, 1), "good.mrc");
    // Each flood notice that was queued names a missing file and raises one box when run, so the
    // box count equals the number that were queued.
    EXPECT_EQ(recorder.Shown().size(), NoticeQueue::kMaxPerPeer) << "the flood's notices queued were run";
    // The drops were shown as a few lines and a count.
    const size_t dropped = kFlood - NoticeQueue::kMaxPerPeer;
    EXPECT_TRUE(Shown("Too many notices waiting from 127.0.0.2; dropped /missing/flood_" +
                      std::to_string(NoticeQueue::kMaxPerPeer) + ".mrc"));
    EXPECT_TRUE(Shown("Dropped " + std::to_string(dropped - COrvaneDlg::kMaxDropLines) + " more notices"));
}

// While runs are held, the second and fourth notices for first duplicate one still waiting and are
// dropped, so only 2 rows are made. Once its run is done, first is accepted again.
TEST_F(Listening, ANoticeAlreadyWaitingIsDropped) {
    const std::string first = Image("first.mrc"), second = Image("second.mrc");
    {
        HeldRuns held(dispatcher);
        for (const std::string& path : {first, first, second, first})
            ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(path)));
    }
    ASSERT_TRUE(WaitForRows(2));
    ASSERT_TRUE(SendAndAwaitClose(port, NoticeBytes(first)));  // its run is over: a notice again
    ASSERT_TRUE(WaitForRows(3));
    EXPECT_EQ(Cell(1, 1), "first.mrc");
    EXPECT_EQ(Cell(2, 1), "second.mrc");
    EXPECT_EQ(Cell(3, 1), "first.mrc");
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Dropped a notice already waiting: " + first), 2);
}

// The dialog runs on this thread; each OnGo handles its path directly. A symlink inside the folder
// that points outside, and a path that climbs out with "..", are both refused, so the check
// applies to where the path leads, not to its text.
TEST(AllowedRoot, FilesOutsideTheAllowedFolderAreRefused) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.File("allowed"));
    std::filesystem::create_directories(folder.File("bin"));
    std::filesystem::copy_file(EchoLibrary(), folder.File("bin/libctffind33.so"));
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    COrvaneDlg dialog(dispatcher,
                      {folder.File("ctffind.dat"), folder.File("bin"), folder.File("allowed"), std::nullopt});
    std::vector<std::string> shown;
    dialog.StatusShown = [&](const std::string& text) { shown.push_back(text); };
    dialog.OnInitDialog();
    dialog.Controls.SetText(IDC_TILESIZE, "4");
    const std::string inside = folder.File("allowed/in.mrc"), outside = folder.File("out.mrc");
    for (const std::string& path : {inside, outside})
        WriteMrc(path, 8, 8, 2, std::vector<float>(64, 1.0f), 1.0f);
    std::filesystem::create_symlink(outside, folder.File("allowed/link.mrc"));
    const std::string link = folder.File("allowed/link.mrc"), climb = folder.File("allowed/../out.mrc");
    for (const std::string& path : {inside, link, climb}) {
        dialog.Controls.SetText(IDC_FILEPATH, path);
        dialog.OnGo();
    }
    EXPECT_EQ(dialog.RowCount(), 1);
    EXPECT_EQ(dialog.Grid.GetTextMatrix(1, 1), "in.mrc");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Outside the allowed folder: " + link), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Outside the allowed folder: " + climb), 1);
}

}  // namespace
