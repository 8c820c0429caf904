#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ctfserver/CtfListener.h"
#include "ctfserver/CtfSettings.h"
#include "ctfserver/NoticeQueue.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/Dispatcher.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ResultGrid.h"
#include "platform/ui/Thumbnail.h"

// Orvane's dialog: settings edits, the result grid with a thumbnail of each run's spectrum, and the
// listener that turns notices into runs. Everything but the listener runs on the user-interface thread
// (the dispatcher's).
class COrvaneDlg {
public:
    struct Options {
        std::filesystem::path settingsFile;   // "ctffind.dat"
        std::filesystem::path libraryFolder;  // searched for the CTF library before the loader's path
        std::optional<std::filesystem::path> allowedRoot;
        std::optional<uint16_t> listenPort;  // instead of the Port edit; 0: an ephemeral port
    };
    // The grid's rows (row 0 holds the headers). It keeps the newest kGridRows - 1 results: beyond them the
    // oldest row leaves the grid, its record staying in the output, and the rows keep their numbers.
    static constexpr int kGridRows = 5000;
    static constexpr int kColumns = 8;
    static constexpr int kThumbnailArea = 256;
    // The bytes of the thumbnails kept for the rows in the grid (all of them at the default tile of 128);
    // beyond it the oldest rows lose theirs, and a double-click on them shows nothing.
    static constexpr size_t kMaxThumbnailBytes = size_t{80} << 20;
    // Drop lines shown one by one while the user-interface thread is busy; the rest are counted.
    static constexpr size_t kMaxDropLines = 64;

    COrvaneDlg(ui::Dispatcher& dispatcher, Options options);
    ~COrvaneDlg();

    ui::DialogControls Controls;
    ui::ResultGrid Grid{kGridRows, kColumns};
    ui::Thumbnail Picture{kThumbnailArea};
    // The system menu's own item: "&About Orvane..." (command 16), which shows the About box.
    ui::PopupMenu WindowMenu;

    // What the program does with finished rows, status texts and the listening port (headless: print).
    std::function<void(int row)> RowFinished;
    std::function<void(const std::string& text)> StatusShown;
    std::function<void(uint16_t port)> Listening;
    // Start server could not listen (the status line says why).
    std::function<void()> ListenFailed;
    // The window is to close (after the settings were saved).
    std::function<void()> Closed;
    // At close: the paths of the notices that were queued but not run, in arrival order.
    std::function<void(const std::vector<std::string>& paths)> NotRun;

    void OnInitDialog();
    void OnGo();
    void OnBrowse();
    void OnStartServer();
    void OnGridDblClick();
    // Ends the listener and drops the runs still queued (listed on the status line and through NotRun);
    // a run in progress has ended by then, as this runs on the user-interface thread.
    void OnClose();

    // true: controls into fields with their checks (a failed check is reported and ends the exchange);
    // false: fields into controls.
    bool UpdateData(bool saveAndValidate);
    void LoadSettings();
    void SaveSettings();

    // From any thread: queues a run of path with drift, from the peer at that address, for the
    // user-interface thread, in arrival order (NoticeQueue bounds it per peer). The runs go one at a time,
    // each as its own piece of user-interface work, so a close or any other work posted meanwhile comes
    // before the next run. False (and a status line) when the notice was dropped or the dialog has closed.
    bool QueueRequest(std::string path, double drift, std::string peer);

    // Result row steps, in the order a run calls them; n is the result's number (its ID).
    int BeginResultRow(const std::string& fileName);
    void FinishResultRow(int n, float df1, float df2, float angast, float cc);
    void StoreThumbnail(const float* spectrum, int side, int n);
    // The grid row of result n, 0 when it is no longer in the grid.
    int GridRowOf(int n) const;

    const CtfSettings& Settings() const { return settings_; }
    int RowCount() const { return rowCount_; }
    const std::string& HeaderSummary() const { return headerSummary_; }
    const std::string& CellText() const { return cellText_; }
    double PendingDrift() const { return pendingDrift_; }
    // The thumbnail kept for result n (empty when none is kept).
    std::vector<uint8_t> ThumbnailOf(int n) const;

private:
    // Runs the first queued request and posts itself again while more wait.
    void RunNextRequest();
    // Queues the line of a dropped notice for the user-interface thread (with requestsMutex_ held).
    void ReportDrop(std::string text);
    void ShowDrops();
    // Makes room for a new row at the bottom of the grid when it is full.
    void DropOldestRow();
    // Releases the oldest thumbnails until those kept fit their bytes.
    void TrimThumbnails();
    // Shows text on the status line, its control characters escaped.
    void SetStatus(const std::string& text);
    // The file name of a path: what follows its last '/'.
    static std::string FileNameOf(const std::string& path);

    ui::Dispatcher& dispatcher_;
    Options options_;
    CtfSettings settings_;
    std::string filePath_, headerSummary_, cellText_;
    int rowCount_ = 0;
    int droppedRows_ = 0;  // results that have left the grid: result n is grid row n - droppedRows_
    double pendingDrift_ = 0.0;
    bool serverStarted_ = false;
    // The port listened on when the command line chose it: the Port edit shows it, and it is no setting.
    std::optional<uint16_t> optionPort_;
    std::vector<std::vector<uint8_t>> thumbnails_;  // by grid row
    size_t thumbnailBytes_ = 0;
    std::mutex requestsMutex_;
    NoticeQueue requests_;  // guarded by requestsMutex_, as the members below
    bool runPosted_ = false;
    bool closed_ = false;
    std::vector<std::string> dropLines_;
    size_t dropsNotListed_ = 0;
    bool dropsPosted_ = false;
    CtfListener listener_;
};
