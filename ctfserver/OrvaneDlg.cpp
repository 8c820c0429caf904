/*
 * Runs Orvane's dialog. UpdateData moves settings between the edits and a CtfSettings record. Each
 * run, from GO or from a network notice, opens the MRC file, bins it with ReadBinned, hands it to
 * the CTF library, and writes the result into a grid row with a thumbnail of its spectrum. Notices
 * arrive on the listener's thread through QueueRequest, which keeps them in a NoticeQueue under
 * requestsMutex_ and posts RunNextRequest, so runs happen one at a time on the dispatcher's
 * thread. Result numbers keep growing while the grid holds only the newest rows, droppedRows_
 * mapping a number to its row. OnInitDialog must come before any run, as it sizes the thumbnail
 * table and loads the settings.
 */
#include "ctfserver/OrvaneDlg.h"

#include <cmath>
#include <cstdlib>

#include "ctfserver/CtfLibrary.h"
#include "ctfserver/ImageFile.h"
#include "ctfserver/OrvaneIds.h"
#include "ctfserver/PrintableText.h"
#include "ctfserver/ReadBinned.h"
#include "ctfserver/ResultMarks.h"
#include "ctfserver/SpectrumThumbnail.h"
#include "platform/ui/AboutItem.h"
#include "platform/ui/DialogEdits.h"
#include "platform/ui/FileDialog.h"
#include "platform/win/FormatText.h"
#include "platform/win/MessageBox.h"
#include "platform/win/SettingsRecord.h"

namespace {

// The largest tile a run allocates a spectrum for.
constexpr int32_t kMaxTileSize = 8192;

// Header text and width in twips of one grid column.
struct Column {
    const char* header;
    int widthTwips;
};
// One entry per grid column, in the order OnInitDialog writes the headers and FinishResultRow
// fills the cells.
constexpr Column kGridColumns[COrvaneDlg::kColumns] = {{"ID", 600},   {"FileName", 1800}, {"Df1", 1100},
                                                       {"Df2", 1100}, {"Diff", 1100},     {"Angast", 800},
                                                       {"CC", 1000},  {"Drift", 1000}};
constexpr int kAlignRightTop = 6;

// The leading integer of a text (blanks and a sign allowed), 0 without digits.
long LeadingInteger(const std::string& text) {
    // strtol stops at the first non-digit, so " 8080x" gives 8080 and "abc" gives 0, which
    // OnStartServer then rejects as out of range.
    return std::strtol(text.c_str(), nullptr, 10);
}

// Two lines for the header control, separated by CR LF.
std::string HeaderSummaryOf(MRC& file) {
    return win::FormatText("Nx  =%7d    Ny  =%7d  Mode=%7d\r\nMean=%7.2f    Min =%7.2f  Max =%7.2f",
                           file.getNx(), file.getNy(), file.getMode(), static_cast<double>(file.getMean()),
                           static_cast<double>(file.getMin()), static_cast<double>(file.getMax()));
}

}  // namespace

// Creates every edit empty, then the buttons and statics, and wires the clicks and the grid's
// double-click to their handlers; nothing is filled until OnInitDialog.
COrvaneDlg::COrvaneDlg(ui::Dispatcher& dispatcher, Options options)
    : dispatcher_(dispatcher), options_(std::move(options)) {
    using ui::ControlKind;
    for (int id : {IDC_FILEPATH, IDC_HT, IDC_CS, IDC_BINNING, IDC_MAG, IDC_PSIZE, IDC_TILESIZE, IDC_RESMIN,
                   IDC_RESMAX, IDC_WGH, IDC_DFMIN, IDC_DFMAX, IDC_DFSTEP, IDC_TRIM, IDC_PORT}) {
        Controls.Add(id, ControlKind::Edit, "");
    }
    Controls.Add(IDC_GO, ControlKind::Button, "GO");
    Controls.Add(IDC_BROWSE, ControlKind::Button, "Browse");
    Controls.Add(IDC_STARTSERVER, ControlKind::Button, "Start server");
    Controls.Add(IDC_HEADER, ControlKind::Static, "Static");
    Controls.Add(IDC_STATUS, ControlKind::Static, "");
    Controls.OnClicked(IDC_GO, [this] { OnGo(); });
    Controls.OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
    Controls.OnClicked(IDC_STARTSERVER, [this] { OnStartServer(); });
    Grid.OnDblClick([this] { OnGridDblClick(); });
}

COrvaneDlg::~COrvaneDlg() {
    // The listener's callbacks capture this dialog, so it is stopped before the members they use
    // are destroyed.
    listener_.Stop();
}

void COrvaneDlg::OnInitDialog() {
    ui::AddAboutItem(WindowMenu, "&About Orvane...", "About Orvane", "Orvane, Version 1.1");
    // Fills the edits from the current settings first, so they show values even when loading the
    // settings file fails below.
    UpdateData(false);
    serverStarted_ = false;
    Picture.Show(0, {});
    Grid.Clear();
    for (int column = 0; column < kColumns; ++column) {
        Grid.SetColWidth(column, kGridColumns[column].widthTwips);
        Grid.SetColAlignment(column, kAlignRightTop);
        Grid.SetTextMatrix(0, column, kGridColumns[column].header);
    }
    rowCount_ = 0;
    droppedRows_ = 0;
    // One thumbnail slot per grid row, slot 0 matching the header row, so a grid row indexes the
    // table directly.
    thumbnails_.assign(static_cast<size_t>(kGridRows), {});
    thumbnailBytes_ = 0;
    pendingDrift_ = 0.0;
    // Last, so its UpdateData(false) overwrites the edits with the loaded values.
    LoadSettings();
}

void COrvaneDlg::LoadSettings() {
    std::string problem;
    if (!win::LoadSettingsRecord(options_.settingsFile, settings_, &problem)) {
        // The loader's reason, when it gave one, goes to the status line before the message box.
        if (!problem.empty()) SetStatus(problem);
        win::MessageBox("Failed to read setting file", "Orvane");
        return;
    }
    UpdateData(false);
}

void COrvaneDlg::SaveSettings() {
    // A failed check keeps the earlier value of that field and of the fields after it, and the
    // file then holds those.
    UpdateData(true);
    if (!win::SaveSettingsRecord(options_.settingsFile, settings_))
        win::MessageBox("Failed to write setting file", "Orvane");
}

void COrvaneDlg::OnClose() {
    // Stopped first, so no notice can be queued while the queue is emptied below.
    listener_.Stop();
    std::vector<std::string> notRun;
    {
        std::lock_guard lock(requestsMutex_);
        // Set under the lock: any later QueueRequest returns false instead of posting a run.
        closed_ = true;
        for (NoticeQueue::Notice& notice : requests_.TakeAll()) notRun.push_back(std::move(notice.path));
    }
    if (!notRun.empty()) {
        SetStatus(win::FormatText("Closed with %zu queued notice%s not run", notRun.size(),
                                  notRun.size() == 1 ? "" : "s"));
        if (NotRun) NotRun(notRun);
    }
    SaveSettings();
    if (Closed) Closed();
}

bool COrvaneDlg::UpdateData(bool saveAndValidate) {
    struct IntField {
        int id;
        int32_t* value;
        long min, max;
    };
    struct FloatField {
        int id;
        float* value;
        std::optional<std::pair<float, float>> range;
    };
    CtfSettings& s = settings_;
    if (!saveAndValidate) {
        // Once the command line's port is listening, the edit shows it rather than the saved
        // setting.
        for (auto [id, value] : {std::pair{IDC_BINNING, s.binning},
                                 {IDC_TILESIZE, s.tileSize},
                                 {IDC_PORT, optionPort_ ? int32_t{*optionPort_} : s.port}}) {
            Controls.SetText(id, std::to_string(value));
        }
        for (auto [id, value] : {std::pair{IDC_CS, s.cs},
                                 {IDC_DFMAX, s.dfMax},
                                 {IDC_DFMIN, s.dfMin},
                                 {IDC_HT, s.ht},
                                 {IDC_MAG, s.mag},
                                 {IDC_PSIZE, s.pixelSize},
                                 {IDC_RESMAX, s.resMax},
                                 {IDC_RESMIN, s.resMin},
                                 {IDC_DFSTEP, s.dfStep},
                                 {IDC_WGH, s.wgh},
                                 {IDC_TRIM, s.trimPercent}}) {
            Controls.SetText(id, ui::FloatEditText(value));
        }
        Controls.SetText(IDC_FILEPATH, filePath_);
        Controls.SetText(IDC_HEADER, headerSummary_);
        return true;
    }
    // The exchange stops at the first control that fails its check; the fields after it keep their values.
    // The file edit has no check and is taken first, so a run never takes an earlier file's path.
    filePath_ = Controls.GetText(IDC_FILEPATH).value_or("");
    // A failed check shows the framework's message.
    auto checked = [](const std::optional<std::string>& bad) {
        if (bad) win::MessageBox(*bad, "Orvane");
        return !bad;
    };
    auto readInt = [&](const IntField& f) {
        return checked(ui::ReadIntegerEdit(Controls.GetText(f.id).value_or(""), f.min, f.max, *f.value,
                                           ui::BeyondInt32::OutOfRange));
    };
    auto readFloat = [&](const FloatField& f) {
        const std::string text = Controls.GetText(f.id).value_or("");
        return checked(f.range ? ui::ReadFloatEdit(text, f.range->first, f.range->second, *f.value)
                               : ui::ReadFloatEdit(text, *f.value));
    };
    // Binning and tile size take any 32-bit value here; OnGo and ReadBinned refuse those they
    // cannot use, such as a tile size or binning of 0.
    constexpr long kIntMin = INT32_MIN, kIntMax = INT32_MAX;
    if (!readInt({IDC_BINNING, &s.binning, kIntMin, kIntMax}) ||
        !readInt({IDC_TILESIZE, &s.tileSize, kIntMin, kIntMax}) ||
        !readFloat({IDC_CS, &s.cs, std::nullopt}) || !readFloat({IDC_DFMAX, &s.dfMax, std::nullopt}) ||
        !readFloat({IDC_DFMIN, &s.dfMin, std::nullopt})) {
        return false;
    }
    // This half runs only when all the reads above succeeded.
    return readFloat({IDC_HT, &s.ht, std::nullopt}) && readFloat({IDC_MAG, &s.mag, std::nullopt}) &&
           readFloat({IDC_PSIZE, &s.pixelSize, std::nullopt}) &&
           readFloat({IDC_RESMAX, &s.resMax, std::nullopt}) &&
           readFloat({IDC_RESMIN, &s.resMin, std::nullopt}) &&
           readFloat({IDC_DFSTEP, &s.dfStep, std::nullopt}) && readFloat({IDC_WGH, &s.wgh, std::nullopt}) &&
           (optionPort_.has_value() || readInt({IDC_PORT, &s.port, 1024, 65535})) &&
           readFloat({IDC_TRIM, &s.trimPercent, std::pair{0.0f, 49.0f}});
}

void COrvaneDlg::SetStatus(const std::string& text) {
    // Status texts name files from outside.
    cellText_ = PrintableText(text);
    Controls.SetText(IDC_STATUS, cellText_);
    // An empty status only clears the line.
    if (StatusShown && !cellText_.empty()) StatusShown(cellText_);
}

std::string COrvaneDlg::FileNameOf(const std::string& path) {
    // Only '/' splits: "data/run1/a.mrc" gives "a.mrc", and a path without '/' is returned whole.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void COrvaneDlg::OnGo() {
    // Takes the edits so the run uses what they show, including a path that RunNextRequest has
    // just put in.
    UpdateData(true);
    MRC file;
    int64_t fileSize = 0;
    // The result says why a file was refused: it could not be opened, it is not a regular file, or
    // it lies outside the allowed root.
    switch (OpenImageFile(filePath_, options_.allowedRoot, &file, &fileSize)) {
        case ImageOpen::Opened:
            break;
        case ImageOpen::NotOpened:
            win::MessageBox("Wrong MRC file! Abort.", "Orvane");
            return;
        case ImageOpen::NotRegular:
            SetStatus("Not a regular file: " + filePath_);
            return;
        case ImageOpen::OutsideRoot:
            SetStatus("Outside the allowed folder: " + filePath_);
            return;
    }
    // Shown before binning, so the header is visible while a long read runs.
    headerSummary_ = HeaderSummaryOf(file);
    UpdateData(false);
    SetStatus(settings_.binning != 1 ? "Binning image..." : "");
    // fileSize lets ReadBinned check the header and the first section against the file's real
    // length.
    auto image = ReadBinned(file, settings_.binning, settings_.trimPercent, fileSize);
    // Closed as soon as the pixels are binned; the library works from the copy in memory.
    file.close();
    if (!image) {
        SetStatus("Failed to binning Image.");
        UpdateData(false);
        return;
    }
    const int32_t side = settings_.tileSize;
    // Checked before a row is begun, so a bad tile size takes no result number; the bound caps the
    // spectrum at 8192 × 8192 floats.
    if (side <= 0 || side > kMaxTileSize) {
        SetStatus(win::FormatText("Tile size must be between 1 and %d.", kMaxTileSize));
        return;
    }
    // The row shows "Calculating..." until FinishResultRow overwrites column 2.
    const int n = BeginResultRow(FileNameOf(filePath_));
    std::vector<float> spectrum(static_cast<size_t>(side) * static_cast<size_t>(side));
    CtfCall call;
    call.image = image->pixels.data();
    call.nx = image->width;
    call.ny = image->height;
    call.cs = settings_.cs;
    call.ht = settings_.ht;
    call.wgh = settings_.wgh;
    call.mag = settings_.mag;
    // The library gets the pixel size of the binned image: a binning of 2 with a pixel size of 5
    // gives 10.
    call.pixelSize = static_cast<float>(settings_.binning) * settings_.pixelSize;
    call.box = side;
    call.resMin = settings_.resMin;
    call.resMax = settings_.resMax;
    call.dfMin = settings_.dfMin;
    call.dfMax = settings_.dfMax;
    call.dfStep = settings_.dfStep;
    call.flag = 1;
    call.spectrum = spectrum.data();
    const std::string library = CtfLibraryPath(options_.libraryFolder);
    const CtfCallResult result = CallCtfFind(library, &call);
    // The binned pixels are released as soon as the library returns.
    image.reset();
    if (result == CtfCallResult::NotLoaded) {
        win::MessageBox(std::string("Failed to load ") + kCtfLibraryName, "Orvane");
        return;
    }
    if (result == CtfCallResult::NoEntry) {
        win::MessageBox(std::string("No entry ") + kCtfEntryName + " in " + library, "Orvane");
        return;
    }
    // The results are read back from call, and the spectrum from the buffer handed in with it.
    FinishResultRow(n, call.df1, call.df2, call.angast, call.cc);
    StoreThumbnail(spectrum.data(), side, n);
    // The run is over: the status line no longer speaks of it.
    SetStatus("");
    if (RowFinished) RowFinished(n);
}

int COrvaneDlg::BeginResultRow(const std::string& fileName) {
    // Numbers start at 1 and never repeat, even after rows leave the grid.
    const int n = ++rowCount_;
    // With kGridRows 5000, results 1 to 4999 fill rows 1 to 4999; result 5000 gives 5000 - 0 >=
    // 5000, so row 1 leaves and result 5000 lands in row 4999.
    if (n - droppedRows_ >= kGridRows) DropOldestRow();
    const int row = GridRowOf(n);
    Grid.SetTextMatrix(row, 0, win::FormatText("%d", n));
    // The name may come from a notice.
    Grid.SetTextMatrix(row, 1, PrintableText(fileName));
    Grid.SetTextMatrix(row, 2, "Calculating...");
    return n;
}

void COrvaneDlg::DropOldestRow() {
    // Row 1 holds the oldest result, row 0 being the headers.
    Grid.RemoveRow(1);
    thumbnailBytes_ -= thumbnails_[1].size();
    // The slot leaves with its row and an empty one is appended, so thumbnails_ stays kGridRows
    // long and lined up with the rows.
    thumbnails_.erase(thumbnails_.begin() + 1);
    thumbnails_.emplace_back();
    ++droppedRows_;
}

int COrvaneDlg::GridRowOf(int n) const {
    // With 3 rows dropped, result 10 is row 7, and result 2 gives -1, hence 0.
    const int row = n - droppedRows_;
    return n <= rowCount_ && row > 0 ? row : 0;
}

void COrvaneDlg::FinishResultRow(int n, float df1, float df2, float angast, float cc) {
    const int row = GridRowOf(n);
    // The row left the grid while the run went on, so there is nothing to fill.
    if (row == 0) return;
    Grid.SetTextMatrix(row, 2, win::FormatText("%8.0f", static_cast<double>(df1)));
    Grid.SetTextMatrix(row, 3, win::FormatText("%8.0f", static_cast<double>(df2)));
    // The Diff column is df1 - df2: 21000 and 20500 give "     500".
    Grid.SetTextMatrix(row, 4, win::FormatText("%8.0f", static_cast<double>(df1 - df2)));
    Grid.SetTextMatrix(row, 5, win::FormatText("%6.2f", static_cast<double>(angast)));
    Grid.SetTextMatrix(row, 6, win::FormatText("%6.4f", static_cast<double>(cc)));
    if (auto mark = DiffMark(df1, df2)) {
        // The cell is selected with SetRow and SetCol before its colour is set.
        Grid.SetRow(row);
        Grid.SetCol(4);
        Grid.SetCellBackColor(*mark);
    }
    if (auto mark = CcMark(cc)) {
        Grid.SetRow(row);
        Grid.SetCol(6);
        Grid.SetCellBackColor(*mark);
    }
    Grid.SetTextMatrix(row, 7, win::FormatText("%6.2f", pendingDrift_));
    // Reset so a later run from the GO button shows a drift of 0 rather than the last notice's.
    pendingDrift_ = 0.0;
    Grid.SetTopRow(TopRowFor(row));
    UpdateData(false);
}

void COrvaneDlg::StoreThumbnail(const float* spectrum, int side, int n) {
    auto bytes = SpectrumThumbnail(spectrum, side);
    // With no thumbnail, neither the table nor the picture changes.
    if (!bytes) return;
    if (const int row = GridRowOf(n); row > 0) {
        auto& kept = thumbnails_[static_cast<size_t>(row)];
        // Adds the change in size: replacing 0 bytes with 16384 adds 16384; size_t wraps when the
        // new one is smaller, and the total still comes out right.
        thumbnailBytes_ += bytes->size() - kept.size();
        kept = *bytes;
        TrimThumbnails();
    }
    // The picture shows the new spectrum even when its row has already left the grid.
    Picture.Show(side, std::move(*bytes));
}

void COrvaneDlg::TrimThumbnails() {
    for (auto& kept : thumbnails_) {
        // Walks from slot 0 up, oldest rows first, and stops as soon as the total fits
        // kMaxThumbnailBytes.
        if (thumbnailBytes_ <= kMaxThumbnailBytes) return;
        thumbnailBytes_ -= kept.size();
        kept = {};
    }
}

std::vector<uint8_t> COrvaneDlg::ThumbnailOf(int n) const {
    const int row = GridRowOf(n);
    return row > 0 ? thumbnails_[static_cast<size_t>(row)] : std::vector<uint8_t>{};
}

void COrvaneDlg::OnGridDblClick() {
    const int r = Grid.GetRow();
    // Ignores the header row and rows past the last result.
    if (r <= 0 || r > rowCount_ - droppedRows_) return;
    const auto& stored = thumbnails_[static_cast<size_t>(r)];
    // The side is taken as the root of the byte count: 16384 bytes give 128, and a released
    // thumbnail gives 0.
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(stored.size()))));
    Picture.Show(side, stored);
}

void COrvaneDlg::OnBrowse() {
    auto chosen = ui::ChooseFileToOpen("MRC file(*.mrc)|*.mrc|All file(*.*)|*.*||");
    if (!chosen) return;
    // Taken before filePath_ is replaced, so the other edits keep what the user typed when
    // UpdateData(false) rewrites them below.
    UpdateData(true);
    filePath_ = *chosen;
    MRC file;
    int64_t fileSize = 0;
    // The file is opened only for its header; "Bad file!" takes the header's place whenever it is
    // refused.
    headerSummary_ = OpenImageFile(filePath_, options_.allowedRoot, &file, &fileSize) == ImageOpen::Opened
                         ? HeaderSummaryOf(file)
                         : "Bad file!";
    file.close();
    UpdateData(false);
}

void COrvaneDlg::OnStartServer() {
    if (serverStarted_) return;
    // Set before any check, so a later click returns at once whether or not this one listened.
    serverStarted_ = true;
    uint16_t port;
    if (options_.listenPort) {
        port = *options_.listenPort;
    } else {
        // The edit is read directly, not through UpdateData, so its range is checked here.
        const long edit = LeadingInteger(Controls.GetText(IDC_PORT).value_or(""));
        if (edit < 1024 || edit > 65535) {
            SetStatus("The port must be between 1024 and 65535.");
            if (ListenFailed) ListenFailed();
            return;
        }
        port = static_cast<uint16_t>(edit);
    }
    auto listening = listener_.Start(
        port,
        [this](std::string path, double drift, std::string peer) {
            QueueRequest(std::move(path), drift, std::move(peer));
        },
        [this](const std::string& text) { dispatcher_.Post([this, text] { SetStatus(text); }); });
    if (!listening) {
        SetStatus(win::FormatText("Failed to listen on port %d", port));
        if (ListenFailed) ListenFailed();
        return;
    }
    Controls.SetText(IDC_STARTSERVER, "Listening");
    if (options_.listenPort) {
        // A listenPort of 0 asks for an ephemeral port; the port actually bound is kept and shown,
        // and UpdateData then leaves the port setting alone.
        optionPort_ = *listening;
        Controls.SetText(IDC_PORT, std::to_string(*listening));
    }
    if (Listening) Listening(*listening);
}

bool COrvaneDlg::QueueRequest(std::string path, double drift, std::string peer) {
    std::lock_guard lock(requestsMutex_);
    if (closed_) return false;
    // Copied before the peer moves into the notice, for the PeerFull line.
    const std::string from = peer;
    auto [verdict, displaced] = requests_.Push({std::move(peer), path, drift});
    switch (verdict) {
        case NoticeQueue::Verdict::Queued:
            break;
        case NoticeQueue::Verdict::Duplicate:
            ReportDrop("Dropped a notice already waiting: " + path);
            return false;
        case NoticeQueue::Verdict::PeerFull:
            ReportDrop("Too many notices waiting from " + from + "; dropped " + path);
            return false;
        case NoticeQueue::Verdict::Full:
            ReportDrop("Too many notices waiting; dropped " + path);
            return false;
    }
    // A notice pushed out of the queue to make room for this one is reported as dropped.
    if (displaced)
        ReportDrop("Too many notices waiting from " + displaced->peer + "; dropped " + displaced->path);
    // At most one RunNextRequest is posted at a time; it reposts itself while notices wait.
    if (!runPosted_) {
        runPosted_ = true;
        dispatcher_.Post([this] { RunNextRequest(); });
    }
    return true;
}

void COrvaneDlg::ReportDrop(std::string text) {
    // A flood of drops while a run is busy is held as a few lines and a count, not as a line each.
    if (dropLines_.size() < kMaxDropLines) {
        dropLines_.push_back(std::move(text));
    } else {
        ++dropsNotListed_;
    }
    // One ShowDrops is posted per batch; lines added before it runs join the same batch.
    if (dropsPosted_) return;
    dropsPosted_ = true;
    dispatcher_.Post([this] { ShowDrops(); });
}

void COrvaneDlg::ShowDrops() {
    std::vector<std::string> lines;
    size_t notListed = 0;
    {
        std::lock_guard lock(requestsMutex_);
        // Swapped out under the lock and shown after it, so SetStatus and StatusShown never run
        // with requestsMutex_ held.
        lines.swap(dropLines_);
        std::swap(notListed, dropsNotListed_);
        dropsPosted_ = false;
    }
    for (const std::string& line : lines) SetStatus(line);
    if (notListed > 0) SetStatus(win::FormatText("Dropped %zu more notices", notListed));
}

void COrvaneDlg::RunNextRequest() {
    NoticeQueue::Notice request;
    {
        std::lock_guard lock(requestsMutex_);
        auto next = requests_.Pop();
        if (!next) {
            // Cleared under the same lock that saw the empty queue, so a notice arriving
            // afterwards posts a new run.
            runPosted_ = false;
            return;
        }
        request = std::move(*next);
    }
    // Set before OnGo, so FinishResultRow writes the notice's drift into the Drift column.
    pendingDrift_ = request.drift;
    // OnGo reads the path through UpdateData(true), so the edit is set rather than filePath_.
    Controls.SetText(IDC_FILEPATH, request.path);
    OnGo();
    std::lock_guard lock(requestsMutex_);
    // Notices queued during the run posted nothing, since runPosted_ was still true; they are
    // picked up here.
    runPosted_ = !requests_.Empty();
    if (runPosted_) dispatcher_.Post([this] { RunNextRequest(); });
}
