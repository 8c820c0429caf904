#!/usr/bin/env bash
# A collection over the virtual grid, each program a process of its own: temsim and camsim stand in for the
# microscope and its cameras, Orvane fits the CTF of every saved image, and talmera4 runs the procedure "Grid"
# of demo/Procedure.ini over MESH_X x MESH_Y holes (3 x 2 unless set): search (live view, hole search), focus
# (auto focus, then the next defocus of the series), exposure (EM camera, flat field, display, save with the
# notice to Orvane), until the hole search reaches its last hole. First the flat-field references are taken
# over the grid's empty area and the stage is calibrated to the screen (ToScreen); the hole search's vectors
# come from temsim, since the console cannot measure them.
#   bash demo/collection.sh BUILD_DIR OUT_DIR [--windowed]
# talmera4 is headless unless --windowed is given and a display is there (then the last hole's message box
# waits for a click). The programs' logs stay in OUT_DIR, the images in OUT_DIR/images; a summary ends it.
set -euo pipefail
usage="usage: collection.sh BUILD_DIR OUT_DIR [--windowed]"
BUILD=$(cd "${1:?$usage}" && pwd)
OUT=${2:?$usage}
WINDOWED=${3:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
MESH_X=${MESH_X:-3}
MESH_Y=${MESH_Y:-2}
TIMEOUT_S=${COLLECTION_TIMEOUT_S:-900}

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
rm -rf "$OUT/images" "$OUT/talmera4" "$OUT/orvane" "$OUT"/*.log
mkdir -p "$OUT/images" "$OUT/talmera4/setting" "$OUT/orvane"
cp "$ROOT/demo/Procedure.ini" "$OUT/talmera4/setting/Procedure.ini"
cd "$OUT"

PIDS=()
stop_all() {
    local pid
    for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    PIDS=()
}
trap stop_all EXIT

# The number a program prints after TEXT on a line of its log, once it is there.
number_after() {  # log, text
    local value _
    for _ in $(seq 300); do
        value=$(sed -n "s/^$2 \([0-9][0-9]*\)$/\1/p" "$1" | head -n 1)
        if [ -n "$value" ]; then echo "$value"; return 0; fi
        sleep 0.1
    done
    echo "no \"$2\" in $1:" >&2; cat "$1" >&2
    return 1
}

echo "== temsim, camsim and Orvane on free ports"
"$BUILD/sim/temserver/temsim" --port 0 --query-port 0 --state-port 0 --print-mode-changes > temsim.log 2>&1 &
PIDS+=($!)
TEM_COMMAND=$(number_after temsim.log "command port")
TEM_QUERY=$(number_after temsim.log "query port")
TEM_STATE=$(number_after temsim.log "state port")
"$BUILD/sim/camsim/camsim" --em-port 0 --tv-port 0 --tem "127.0.0.1:$TEM_STATE" --print-em-truth > camsim.log 2>&1 &
PIDS+=($!)
EM_PORT=$(number_after camsim.log "em port")
TV_PORT=$(number_after camsim.log "tv port")
# The fit as the images are taken: 300 kV, 1 A pixels (1 um detector pixels at 10000x), binned by 2.
"$BUILD/ctfserver/Orvane" --headless --home "$OUT/orvane" --port 0 --ui "set 1003 300" --ui "set 1004 2.12" \
    --ui "set 1016 0.14" --ui "set 1005 2" --ui "set 1007 10000" --ui "set 1008 1" --ui "set 1013 5000" \
    --ui "set 1014 40000" --ui 'press "Start server"' > orvane.log 2>&1 &
PIDS+=($!)
ORVANE_PORT=$(number_after orvane.log "Listening on port")
echo "temsim $TEM_COMMAND,$TEM_QUERY (state $TEM_STATE), camsim $EM_PORT,$TV_PORT, Orvane $ORVANE_PORT"

# The hole lattice in TV pixels and the empty area's stage position (metres), as temsim has them.
"$BUILD/sim/temserver/temsim" --print-hole-lattice > lattice.txt
"$BUILD/sim/temserver/temsim" --print-empty-area > empty-area.txt
read -r _ _ XX XY < <(grep '^x_vector' lattice.txt)
read -r _ _ YX YY < <(grep '^y_vector' lattice.txt)
read -r _ _ DIAMETER < <(grep '^diameter' lattice.txt)
nm() { awk -v m="$1" 'BEGIN { printf "%.0f", (m < 0 ? -m : m) * 1e9 }'; }
whole() { printf '%.0f' "$1"; }
EMPTY_X=$(sed -n 's/^empty_area_x = //p' empty-area.txt)
EMPTY_Y=$(sed -n 's/^empty_area_y = //p' empty-area.txt)
# Stage buttons: 32805 +X, 32802 -X, 32803 +Y, 32804 -Y, each by the step of edit 32795 (nm).
if awk -v v="$EMPTY_X" 'BEGIN { exit !(v >= 0) }'; then TO_X=32805 BACK_X=32802; else TO_X=32802 BACK_X=32805; fi
if awk -v v="$EMPTY_Y" 'BEGIN { exit !(v >= 0) }'; then TO_Y=32803 BACK_Y=32804; else TO_Y=32804 BACK_Y=32803; fi
echo "hole vectors ($XX, $XY) and ($YX, $YY) TV pixels, diameter $DIAMETER; empty area at ($EMPTY_X, $EMPTY_Y) m"

ACTIONS=(
    # Settings: EM images from the sensor's centre, where the hole search centres the holes; references
    # from one dark and two bright exposures; images to OUT/images, each announced to Orvane; the auto focus
    # searching up to 3 um; a defocus series from 1.2 to 3 um; the hole mesh.
    'set "EM Camera/Region/Left" 1536' 'set "EM Camera/Region/Top" 1536'
    'set "EM Camera/Region/Right" 2559' 'set "EM Camera/Region/Bottom" 2559'
    'set "Flat Field/N Dark" 1' 'set "Flat Field/N Bright" 2'
    "set \"Save Image/Folder\" $OUT/images" 'set "Save Image/Enable" 1' 'set "Save Image/IP" 127.0.0.1'
    "set \"Save Image/Port\" $ORVANE_PORT"
    'set "Auto Focus/Defocs(A)/High" 30000'
    'set "Defous Series/# 0" 1.2' 'set "Defous Series/# 1" 1.5' 'set "Defous Series/# 2" 1.8'
    'set "Defous Series/# 3" 2.1' 'set "Defous Series/# 4" 2.4' 'set "Defous Series/# 5" 2.7'
    'set "Defous Series/# 6" 3.0' 'set "Defous Series/# 7" 1.4' 'set "Defous Series/# 8" 2.0'
    'set "Defous Series/# 9" 2.6'
    "set \"Hole Search/X vector/x\" $(whole "$XX")" "set \"Hole Search/X vector/y\" $(whole "$XY")"
    "set \"Hole Search/Y vector/x\" $(whole "$YX")" "set \"Hole Search/Y vector/y\" $(whole "$YY")"
    "set \"Hole Search/Diameter\" $(whole "$DIAMETER")"
    "set \"Hole Search/X axis\" $MESH_X" "set \"Hole Search/Y axis\" $MESH_Y"
    # Dark and gain references over the empty area, then back.
    "set 32795 $(nm "$EMPTY_X")" "press $TO_X" "set 32795 $(nm "$EMPTY_Y")" "press $TO_Y" 'wait idle'
    'press 32780' 'wait idle'
    "set 32795 $(nm "$EMPTY_X")" "press $BACK_X" "set 32795 $(nm "$EMPTY_Y")" "press $BACK_Y" 'wait idle'
    # The live view and the stage-to-screen calibration, then the procedure until it has finished.
    'press 32775' 'press 32778' 'wait idle'
    'select 103 "00 Grid"' 'press 32772' 'wait idle' 'close'
)
ARGS=(--home "$OUT/talmera4" --tem-ports "$TEM_COMMAND,$TEM_QUERY" --camera-ports "$EM_PORT,$TV_PORT")
if [ "$WINDOWED" = --windowed ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "talmera4 in its window: dismiss \"Reach the last hole.\" when it shows"
else
    [ "$WINDOWED" = --windowed ] && echo "no display: talmera4 runs headless"
    ARGS+=(--headless)
fi
for action in "${ACTIONS[@]}"; do ARGS+=(--ui "$action"); done

echo "== talmera4 collects over $MESH_X x $MESH_Y holes"
START=$SECONDS
"$BUILD/talmera4/app/talmera4" "${ARGS[@]}" > talmera4.log 2>&1 &
TALMERA4=$!
PIDS+=("$TALMERA4")
# A failed action leaves the program open, as it does for a person: it is closed, and so is one that runs
# past the time limit.
while kill -0 "$TALMERA4" 2>/dev/null; do
    if grep -q '^Action failed' talmera4.log || [ $((SECONDS - START)) -ge "$TIMEOUT_S" ]; then
        grep '^Action failed' talmera4.log || echo "talmera4 ran past ${TIMEOUT_S} s"
        kill -TERM "$TALMERA4"
        break
    fi
    sleep 0.2
done
status=0
wait "$TALMERA4" || status=$?
grep -q '^Action failed' talmera4.log && status=1
echo "talmera4 ended with status $status after $((SECONDS - START)) s"
# Orvane fits each image as its notice comes: wait for the last row before everything stops.
SAVED=$(find images -name '*.mrc' | wc -l)
for _ in $(seq 600); do
    [ "$(grep -c '^Row:' orvane.log || true)" -ge "$SAVED" ] && break
    sleep 0.1
done
stop_all
trap - EXIT

/usr/bin/python3 "$ROOT/demo/collection_summary.py" "$OUT"
exit "$status"
