#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "talmera4/core/Function.h"
#include "talmera4/core/InstrumentSteps.h"

struct HolePosition {
    int32_t nCol = 0;
    int32_t nRow = 0;
    bool operator==(const HolePosition&) const = default;
};

// Module 11, "Hole Search": the holes of a regular mesh in serpentine order, the move from the current hole
// to the next through the link stage's matrix, and the centring of a hole in the TV image.
class CFFindHole final : public CFunction {
public:
    static constexpr float kMaxMoveNm = 10000.0f;
    static constexpr float kMaxCentringNm = 5000.0f;
    static constexpr int32_t kMaxCentringIterations = 5;
    static constexpr uint32_t kSettleMs = 500;
    // Holes along either axis of a mesh: more than the lattice of a grid square holds, even at a pitch of
    // 1 um, and a whole mesh (8 MB in the settings file) stays below the settings read cap.
    static constexpr int32_t kMaxMeshSide = 1000;

    explicit CFFindHole(ModuleContext& context);

    // The table's fields, then the two list lengths and the lists: 37 + 8 bytes a hole.
    bool SaveSetting() override;
    // Counts that are negative or reach past the end of the file make it count as missing; a file larger
    // than the read cap is reported as such. Either way the defaults stay.
    bool LoadSetting() override;
    bool Start() override;
    bool ShowProperties() override;
    // A changed mesh builds the holes again (a mesh above kMaxMeshSide along an axis is refused with a
    // line); a changed next or current hole moves that index.
    bool ApplyProperties() override;
    void Init() override;
    // The fixed part of the record (29 bytes).
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // Moves the stage to Holes[NextHole]; true when it moved. At the end of the list resets both indexes
    // and raises StopProcedure.
    bool GoNextHole();
    // Centres the hole under the beam from TV frames, at most kMaxCentringIterations moves. It never moves
    // the stage farther from the site (the sum of its centring moves) than half the shorter mesh vector: a
    // hole found beyond that is a neighbour, the site has none; nor does it take carbon for a hole (the
    // frame must show a bright disc of Diameter where it measured one, ShowsHole). Either way the stage
    // then goes back to the site and the result is false.
    bool CenterHole();
    // Runs CenterHole on the module's worker, so it never overlaps a move to the next hole or another
    // centring. False when refused.
    bool StartCenterHole();
    // NextHole becomes the hole of the next row in the current column, when there is one.
    void TurnNextRow();
    // Holes from MeshX x MeshY in serpentine order; both indexes 0. Without memory for them the list is
    // left empty, with a line.
    void BuildMesh();

    // The hole lists, copied under their lock; set replaces the list as it is.
    std::vector<HolePosition> Holes() const;
    std::vector<HolePosition> BadHoles() const;
    void SetHoles(std::vector<HolePosition> holes);
    void SetBadHoles(std::vector<HolePosition> holes);
    size_t HoleCount() const;
    size_t BadHoleCount() const;

    std::atomic<int32_t> Diameter{0};  // TV pixels
    std::atomic<uint8_t> Display{0};
    std::atomic<int32_t> XVector[2] = {0, 0};
    std::atomic<int32_t> YVector[2] = {0, 0};
    std::atomic<int32_t> MeshX{0};
    std::atomic<int32_t> MeshY{0};
    std::atomic<uint32_t> CurrentHole{0};
    std::atomic<uint32_t> NextHole{0};

    // Where centring takes its frames: the TV live view unless a test feeds its own.
    FrameGrabber GrabFrame;

private:
    // The run started by Start: the move to the next hole, then its centring while the live view runs. A
    // site without a hole is added to BadHoles and skipped for the hole after it.
    void HoleSearchThread();
    void Record(const SettingsTable& table, win::RecordFields& r);
    // The move of the stage by a TV-pixel displacement: get Y and X, then set both; false when not read.
    bool MoveStageBy(float dX, float dY, bool yFirst);
    void ScreenToStage(float sx, float sy, float& dX, float& dY) const;
    // Index of the first hole at the position, or -1.
    int64_t IndexOf(const HolePosition& position) const;
    HolePosition HoleAt(uint32_t index) const;  // (-1, -1) past the end

    // What the grid shows of the mesh and the hole indexes, for ApplyProperties to compare.
    struct ShownHoles {
        int32_t meshX = 0, meshY = 0;
        uint32_t holes = 0, badHoles = 0;
        HolePosition next, current;
    };
    ShownHoles shown_;

    mutable std::mutex holesLock_;
    std::vector<HolePosition> holes_;
    std::vector<HolePosition> badHoles_;
};

// MeshX x MeshY holes, row by row, even rows left to right and odd rows back: neighbours follow each other.
std::vector<HolePosition> SerpentineMesh(int32_t meshX, int32_t meshY);
