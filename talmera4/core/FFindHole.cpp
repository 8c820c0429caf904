/*
 * Keeps the holes of a regular mesh in serpentine order, moves the stage from the current hole to
 * the next, and centres a hole from TV frames. The hole lists are guarded by holesLock_. The mesh
 * settings and the CurrentHole and NextHole indexes are atomics read without that lock. A search
 * run loops GoNextHole then CenterHole on the module's worker, and a site that fails centring goes
 * to the bad-hole list. The settings file is the fixed table, then two counts, then the two lists;
 * LoadSetting checks the counts against the file's length before Record reads them.
 */
#include "talmera4/core/FFindHole.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "platform/win/MessageBox.h"
#include "platform/win/ProgramFolder.h"
#include "protocol/TemMessage.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/HoleContrast.h"

namespace {
// The fixed table ends with MeshY, an int32 at 25, so the counts start at 29. The fixed part is 29
// plus two int32 counts, 37 bytes. Each hole is two int32 values, 8 bytes.
constexpr size_t kCountsOffset = 29;  // the two list lengths follow the fixed settings
constexpr size_t kFixedBytes = 37;
constexpr size_t kHoleBytes = 8;
}  // namespace

// A side of zero or less gives an empty list. Example: meshX 3, meshY 2 gives (0,0) (1,0) (2,0)
// (2,1) (1,1) (0,1). The product is taken in size_t before reserving. A failed allocation throws
// bad_alloc, which BuildMesh catches.
std::vector<HolePosition> SerpentineMesh(int32_t meshX, int32_t meshY) {
    std::vector<HolePosition> holes;
    if (meshX <= 0 || meshY <= 0) return holes;
    holes.reserve(static_cast<size_t>(meshX) * static_cast<size_t>(meshY));
    for (int32_t r = 0; r < meshY; ++r) {
        // Odd rows run from meshX-1 down to 0, so the last hole of a row and the first of the next
        // share a column and the stage moves one pitch between them.
        for (int32_t i = 0; i < meshX; ++i) holes.push_back({r % 2 == 0 ? i : meshX - 1 - i, r});
    }
    return holes;
}

// Centring takes frames from the TV live view by default; GrabFrame can be replaced to feed other
// frames.
CFFindHole::CFFindHole(ModuleContext& context)
    : CFunction(context, ModuleFindHole),
      GrabFrame([this](uint8_t* frame) { return GrabLiveFrame(Context, frame); }) {}

// The byte offsets of the fixed record. Display is a single byte at 4, so XVector.x starts at 5.
SettingsTable CFFindHole::Settings() {
    SettingsTable table;
    table.Field("Diameter", 0, Diameter, 30)
        .Field("Display", 4, Display, 0)
        .Field("XVector.x", 5, XVector[0], 50)
        .Field("XVector.y", 9, XVector[1], 0)
        .Field("YVector.x", 13, YVector[0], 0)
        .Field("YVector.y", 17, YVector[1], 50)
        .Field("MeshX", 21, MeshX, 10)
        .Field("MeshY", 25, MeshY, 10);
    return table;
}

// The mesh and hole fields are bound to the shown_ copies, not to the live atomics, so
// ApplyProperties can compare what the grid holds with the current state.
PropertyTable CFFindHole::Properties() {
    PropertyTable table;
    table.Group("Hole Setting")
        .Int("Diameter", Diameter, "Diameter of a hole in pixel")
        .Spin(1, 256)
        .Bool("Display", Display, "Whether show hole mark in image window");
    table.Group("X vector")
        .Int("x", XVector[0], "x component of the X vector")
        .Int("y", XVector[1], "y component of the X vector");
    table.Group("Y vector")
        .Int("x", YVector[0], "x component of the Y vector")
        .Int("y", YVector[1], "y component of the Y vector");
    table.Group("Mesh Dimension")
        .Int("X axis", shown_.meshX, "How many holes along X axis")
        .Spin(0, kMaxMeshSide)
        .Int("Y axis", shown_.meshY, "How many holes along Y axis")
        .Spin(0, kMaxMeshSide);
    table.Group("Other")
        .Unsigned("N Holes", shown_.holes, "How many hole in the mesh")
        .ShownOnly()
        .Unsigned("N Bad", shown_.badHoles, "How many bad hole in the mesh")
        .ShownOnly();
    table.Group("NextHole")
        .Int("nCol", shown_.next.nCol, "Next hole X position in Mesh matrix")
        .Int("nRow", shown_.next.nRow, "Next hole Y position in Mesh matrix");
    table.Group("CurrentHole")
        .Int("nCol", shown_.current.nCol, "Hole X position in Mesh matrix")
        .Int("nRow", shown_.current.nRow, "Hole Y position in Mesh matrix");
    return table;
}

// LoadSetting calls this before reading, so a load that fails leaves a freshly built mesh and an
// empty bad-hole list.
void CFFindHole::Init() {
    Register();
    SetBadHoles({});
    BuildMesh();
}

// On bad_alloc the empty list is still stored, and both indexes go back to 0 in every case.
void CFFindHole::BuildMesh() {
    std::vector<HolePosition> holes;
    try {
        holes = SerpentineMesh(MeshX, MeshY);
    } catch (const std::bad_alloc&) {
        Context.Log->LogErrorF("Hole Search: no memory for a mesh of %d x %d holes. The hole list is empty.",
                               MeshX.load(), MeshY.load());
    }
    SetHoles(std::move(holes));
    CurrentHole = 0;
    NextHole = 0;
}

// The list is copied under the lock, so callers can iterate the copy without holding the lock.
std::vector<HolePosition> CFFindHole::Holes() const {
    std::lock_guard lock(holesLock_);
    return holes_;
}
std::vector<HolePosition> CFFindHole::BadHoles() const {
    std::lock_guard lock(holesLock_);
    return badHoles_;
}
void CFFindHole::SetHoles(std::vector<HolePosition> holes) {
    std::lock_guard lock(holesLock_);
    holes_ = std::move(holes);
}
void CFFindHole::SetBadHoles(std::vector<HolePosition> holes) {
    std::lock_guard lock(holesLock_);
    badHoles_ = std::move(holes);
}
size_t CFFindHole::HoleCount() const {
    std::lock_guard lock(holesLock_);
    return holes_.size();
}
size_t CFFindHole::BadHoleCount() const {
    std::lock_guard lock(holesLock_);
    return badHoles_.size();
}

// ShowProperties uses this for indexes at or past the end, so the grid shows (-1,-1) there and
// ApplyProperties compares against the same value.
HolePosition CFFindHole::HoleAt(uint32_t index) const {
    std::lock_guard lock(holesLock_);
    return index < holes_.size() ? holes_[index] : HolePosition{-1, -1};
}

// The search is linear and returns the first match. The result is int64 so that any uint32 index
// and -1 both fit.
int64_t CFFindHole::IndexOf(const HolePosition& position) const {
    std::lock_guard lock(holesLock_);
    auto found = std::find(holes_.begin(), holes_.end(), position);
    return found == holes_.end() ? -1 : found - holes_.begin();
}

// The fixed settings of the table, then the two list lengths and the lists.
void CFFindHole::Record(const SettingsTable& table, win::RecordFields& r) {
    // The table writes or reads its fixed 29 bytes first, so the counts land at kCountsOffset.
    table.Record(r);
    std::lock_guard lock(holesLock_);
    // Read back, counts missing from a short file leave both lists as they are.
    auto holeCount = r.Reading() ? -1 : static_cast<int32_t>(holes_.size());
    auto badCount = r.Reading() ? -1 : static_cast<int32_t>(badHoles_.size());
    r.Field(holeCount);
    r.Field(badCount);
    // Both lists are resized to the counts read, and the loop below then fills them in place.
    if (r.Reading() && holeCount >= 0 && badCount >= 0) {
        // LoadSetting has checked the counts against the file's length.
        holes_.assign(static_cast<size_t>(holeCount), {});
        badHoles_.assign(static_cast<size_t>(badCount), {});
    }
    // One loop serves reading and writing alike. The order, holes then bad holes, must match the
    // order of the two counts.
    for (auto* list : {&holes_, &badHoles_}) {
        for (HolePosition& hole : *list) {
            r.Field(hole.nCol);
            r.Field(hole.nRow);
        }
    }
}

// Reading at most one byte past the cap is enough to tell an oversized file from one that fits.
bool CFFindHole::LoadSetting() {
    Init();
    auto path = SettingsPath();
    std::string problem;
    auto bytes = win::ReadFilePrefix(path, kMaxSettingsBytes + 1, &problem);
    if (bytes && bytes->size() > kMaxSettingsBytes) {
        Context.Log->LogErrorF(
            " \" %s \" setting file \" %s \" is too large to read (more than %zu bytes). The default setting "
            "is "
            "used.",
            Name, path.c_str(), kMaxSettingsBytes);
        return false;
    }
    // Only a file of 37 bytes or more holds both counts. A shorter file skips this check and goes
    // to LoadSettingsFile, where the counts stay -1.
    if (bytes && bytes->size() >= kFixedBytes) {
        // Counts that reach past the end of the file would leave made-up holes in the list.
        win::RecordReader counts(std::span<const uint8_t>(*bytes).subspan(kCountsOffset));
        int32_t holeCount = -1, badCount = -1;
        counts.Field(holeCount);
        counts.Field(badCount);
        // Example: a file of 853 bytes has 816 list bytes; counts 100 and 2 need (100+2)*8 = 816,
        // which fits, while counts 100 and 3 do not.
        const size_t listBytes = bytes->size() - kFixedBytes;
        const bool fits =
            holeCount >= 0 && badCount >= 0 &&
            (static_cast<size_t>(holeCount) + static_cast<size_t>(badCount)) * kHoleBytes <= listBytes;
        // Dropping the bytes sends the file down the not-found path below, which keeps the
        // defaults.
        if (!fits) bytes.reset();
    }
    if (!bytes) {
        if (!problem.empty()) Context.Log->LogError(problem.c_str());
        Context.Log->LogErrorF(" \" %s \" setting file \" %s \" isn't found. The default setting is used.",
                               Name, path.c_str());
        return false;
    }
    // The table is built before SettingsLock is taken. LoadSettingsFile reads the file again
    // itself, under the lock.
    const SettingsTable table = Settings();
    bool loaded;
    {
        std::lock_guard lock(SettingsLock);
        loaded = LoadSettingsFile([&](win::RecordFields& r) { Record(table, r); });
    }
    // The indexes go back to 0 because the loaded list may differ from the one they pointed into.
    CurrentHole = 0;
    NextHole = 0;
    return loaded;
}

bool CFFindHole::SaveSetting() {
    const SettingsTable table = Settings();
    std::lock_guard lock(SettingsLock);
    // A list too large for memory must not end the program before the other modules have saved theirs.
    try {
        return SaveSettingsFile([&](win::RecordFields& r) { Record(table, r); });
    } catch (const std::bad_alloc&) {
        Context.Log->LogErrorF("Hole Search: no memory to write its setting file (%zu holes).", HoleCount());
        return false;
    }
}

// Start and StartCenterHole both go through StartWorker, so a search run and a separate centring
// share the module's worker.
bool CFFindHole::Start() {
    return StartWorker([this] { HoleSearchThread(); });
}

bool CFFindHole::StartCenterHole() {
    return StartWorker([this] { CenterHole(); });
}

// Each pass moves to the next hole and then waits kSettleMs. A false from SleepUnlessStopped means
// a stop was asked. A true from CenterHole, meaning centred or failed with a logged line, ends the
// run. Only a site without a hole lets the loop go on to the hole after it.
void CFFindHole::HoleSearchThread() {
    while (GoNextHole() && LiveViewOn(Context)) {
        if (!SleepUnlessStopped(kSettleMs)) return;
        if (CenterHole()) return;
        // GoNextHole has just set CurrentHole to the hole moved to, so site is the place that
        // showed no hole.
        const HolePosition site = HoleAt(CurrentHole);
        {
            // A site already in the list is not added again, so running over it twice counts it
            // once.
            std::lock_guard lock(holesLock_);
            if (std::find(badHoles_.begin(), badHoles_.end(), site) == badHoles_.end())
                badHoles_.push_back(site);
        }
        Context.Log->LogErrorF(
            "Hole Search: no hole at the site (%d, %d); it is counted as a bad hole and skipped.", site.nCol,
            site.nRow);
    }
}

// The snapshot is taken under SettingsLock, and HoleAt and the counts take holesLock_ inside it:
// SettingsLock first, then holesLock_.
bool CFFindHole::ShowProperties() {
    {
        std::lock_guard lock(SettingsLock);
        shown_ = {MeshX,
                  MeshY,
                  static_cast<uint32_t>(HoleCount()),
                  static_cast<uint32_t>(BadHoleCount()),
                  HoleAt(NextHole),
                  HoleAt(CurrentHole)};
    }
    return CFunction::ShowProperties();
}

// The base stores the grid into the fields, shown_ among them, and a copy is taken under the lock.
// A new mesh rebuilds the list and resets both indexes. The next and current comparisons below
// then run against the new list.
bool CFFindHole::ApplyProperties() {
    CFunction::ApplyProperties();
    ShownHoles shown;
    {
        std::lock_guard lock(SettingsLock);
        shown = shown_;
    }
    if (shown.meshX > kMaxMeshSide || shown.meshY > kMaxMeshSide) {
        Context.Log->LogErrorF(
            "Hole Search: a mesh of %d x %d holes is more than a grid holds (at most %d along each axis). "
            "The "
            "mesh is not changed.",
            shown.meshX, shown.meshY, kMaxMeshSide);
    } else if (shown.meshX != MeshX || shown.meshY != MeshY) {
        MeshX = shown.meshX;
        MeshY = shown.meshY;
        BuildMesh();
        // Only the N Holes cell is rewritten, so the grid shows the rebuilt count without being
        // redisplayed.
        if (const auto at = Properties().Position(&shown_.holes, kFirstPropertyGroup)) {
            Context.PropertyGrid.SetValue(at->first, at->second, static_cast<uint32_t>(HoleCount()));
        }
    }
    // Only a changed position is looked up. A position not in the mesh keeps the old index and
    // shows a message.
    if (!(shown.next == HoleAt(NextHole))) {
        const int64_t index = IndexOf(shown.next);
        if (index < 0) {
            win::MessageBox("Next hole postion is out of range.");
        } else {
            NextHole = static_cast<uint32_t>(index);
        }
    }
    if (!(shown.current == HoleAt(CurrentHole))) {
        const int64_t index = IndexOf(shown.current);
        if (index < 0) {
            win::MessageBox("Current hole postion is out of range.");
        } else {
            CurrentHole = static_cast<uint32_t>(index);
        }
    }
    // This only warns; both indexes stay as set above.
    if (NextHole < CurrentHole) win::MessageBox("Next hole postion must be after the current hole positon.");
    return true;
}

// Without the link stage module, the displacement is passed on unchanged.
void CFFindHole::ScreenToStage(float sx, float sy, float& dX, float& dY) const {
    if (const auto* link = Context.ModuleAt<CFLinkStage>(ModuleLinkStage)) {
        link->ScreenToStage(sx, sy, dX, dY);
    } else {
        dX = sx;
        dY = sy;
    }
}

// The stage coordinates are read in the asked order, and the offsets are scaled by 1e-9 before
// being added. The result is true as soon as both reads succeed.
bool CFFindHole::MoveStageBy(float dX, float dY, bool yFirst) {
    double x = 0.0, y = 0.0;
    const bool read = yFirst ? TemGet(Context, TEM_GET_STAGE_Y, y) && TemGet(Context, TEM_GET_STAGE_X, x)
                             : TemGet(Context, TEM_GET_STAGE_X, x) && TemGet(Context, TEM_GET_STAGE_Y, y);
    if (!read) return false;
    TemSet(Context, TEM_SET_STAGE_XY, x + dX * 1e-9, y + dY * 1e-9);
    return true;
}

// StopProcedure is cleared on every call, and both indexes are read once into locals. Example:
// XVector (50,0), YVector (0,50), from (2,0) to (2,1): dc 0, dr 1, so sx 0 and sy 50 TV pixels. A
// current index past the end makes from equal to to, a zero move.
bool CFFindHole::GoNextHole() {
    StopProcedure = 0;
    const uint32_t next = NextHole, current = CurrentHole;
    HolePosition to, from;
    bool atEnd = true;
    {
        std::lock_guard lock(holesLock_);
        if (next < holes_.size()) {
            atEnd = false;
            to = holes_[next];
            from = current < holes_.size() ? holes_[current] : to;
        }
    }
    if (atEnd) {
        win::MessageBox("Reach the last hole.");
        CurrentHole = 0;
        NextHole = 0;
        StopProcedure = 1;
        return false;
    }
    const int32_t dc = to.nCol - from.nCol, dr = to.nRow - from.nRow;
    const auto sx = static_cast<float>(XVector[0] * dc + YVector[0] * dr);
    const auto sy = static_cast<float>(XVector[1] * dc + YVector[1] * dr);
    float dX = 0.0f, dY = 0.0f;
    ScreenToStage(sx, sy, dX, dY);
    // A converted move longer than kMaxMoveNm is refused before the stage moves, and both indexes
    // stay unchanged.
    if (std::sqrt(dX * dX + dY * dY) > kMaxMoveNm) {
        Context.Log->LogError("Too far to move to next hole.");
        return false;
    }
    if (!MoveStageBy(dX, dY, false)) {
        LogFailureUnlessCut(Context, "Hole Search failed to read the stage position.");
        return false;
    }
    // The indexes advance only after a move. NextHole may then equal the list's size, which ends
    // the list on the next call.
    CurrentHole = next;
    NextHole = next + 1;
    ShowChangedSettings();
    return true;
}

// Example: Diameter 30 gives radius 15 and box 60; Diameter 0 is clamped to 2, giving radius 1 and
// box 4. With mesh vectors (50,0) and (0,50), reach is 25 TV pixels.
bool CFFindHole::CenterHole() {
    // A diameter below 2 would leave an empty box; above 256 the box would exceed the frame.
    const int32_t radius = std::clamp<int32_t>(Diameter, 2, 256) / 2;
    const int32_t box = 4 * radius;
    auto length = [](const std::atomic<int32_t>(&v)[2]) {
        return std::hypot(static_cast<double>(v[0].load()), static_cast<double>(v[1].load()));
    };
    const double reach = 0.5 * std::min(length(XVector), length(YVector));
    double fromSiteX = 0.0, fromSiteY = 0.0;  // TV pixels the stage has moved away from the site
    // The frame buffer is 512 x 512 bytes, one byte a pixel, and GrabFrame fills it.
    std::vector<uint8_t> frame(512 * 512);
    for (int32_t iteration = 0; iteration < kMaxCentringIterations; ++iteration) {
        if (!GrabFrame(frame.data())) {
            Context.Log->LogError("CenterHole() failed to grab an image from TV camera.");
            return true;
        }
        // A frame without contrast (a camera that answers zeros) shows neither a hole nor its absence.
        const auto [darkest, brightest] = std::minmax_element(frame.begin(), frame.end());
        if (*darkest == *brightest) {
            Context.Log->LogError("Hole Search: the TV frame is blank. The hole is not centred.");
            return true;
        }
        const PixelShift offset = DiscOffset(frame.data(), box, radius);
        // The bound holds for the whole walk from the site, not for each step: small steps must not add up
        // to the neighbouring hole. Where the best match of the disc is carbon, the site has no hole.
        if (std::hypot(fromSiteX + offset.x, fromSiteY + offset.y) > reach ||
            !ShowsHole(frame.data(), offset, radius)) {
            float dX = 0.0f, dY = 0.0f;
            // The way back is the negative of the whole walk, converted to stage units. No move is
            // made when the stage never left the site.
            ScreenToStage(static_cast<float>(-fromSiteX), static_cast<float>(-fromSiteY), dX, dY);
            if (fromSiteX != 0.0 || fromSiteY != 0.0) MoveStageBy(dX, dY, true);
            return false;
        }
        float dX = 0.0f, dY = 0.0f;
        ScreenToStage(static_cast<float>(offset.x), static_cast<float>(offset.y), dX, dY);
        // A step longer than kMaxCentringNm is logged and not taken, the walk stays as it was, and
        // the next iteration grabs a new frame.
        if (std::sqrt(dX * dX + dY * dY) < kMaxCentringNm) {
            if (!MoveStageBy(dX, dY, true)) {
                LogFailureUnlessCut(Context, "Hole Search failed to read the stage position.");
                return true;
            }
            fromSiteX += offset.x;
            fromSiteY += offset.y;
        } else {
            Context.Log->LogError("Too far to center the hole.");
        }
        // An offset within 4 TV pixels (squared distance 16 or less) counts as centred, even when
        // the step was refused. After kMaxCentringIterations frames the result is also true.
        if (offset.x * offset.x + offset.y * offset.y <= 16) return true;
    }
    return true;
}

// The search looks forward from the current hole for the first hole in the same column but a
// different row. Example, meshX 3: from index 0, (0,0), NextHole becomes 5, (0,1). NextHole is
// unchanged when there is no such hole.
void CFFindHole::TurnNextRow() {
    std::lock_guard lock(holesLock_);
    const uint32_t current = CurrentHole;
    if (current >= holes_.size()) return;
    const HolePosition here = holes_[current];
    for (size_t i = current + 1; i < holes_.size(); ++i) {
        if (holes_[i].nCol == here.nCol && holes_[i].nRow != here.nRow) {
            NextHole = static_cast<uint32_t>(i);
            return;
        }
    }
}
