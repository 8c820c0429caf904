#!/usr/bin/env bash
# A collection over the virtual grid, each program a process of its own, as at the microscope: temsim stands
# in for the microscope; dmhost, the camera host, runs the camera plug-in MarlCCD over a virtual K2, and
# KestrinGatanK2 reaches it through the plug-in's COM classes and serves the EM and TV cameras; Orvane fits
# the CTF of what it is told of; talmera4 runs the procedure "Grid" of demo/Procedure.ini over MESH_X x MESH_Y
# holes (3 x 2 unless set): search (live view, hole search), focus (auto focus, then the next defocus of the
# series), exposure (EM camera, flat field, display, save), until the hole search reaches its last hole.
# talmera4 runs twice: first it takes the flat-field references over the grid's empty area (one dark and two
# bright exposures) and closes, writing its settings; then it calibrates the stage to the screen (ToScreen)
# and runs the procedure. The hole search's vectors come from temsim, since the console cannot measure them.
#
# k2 (the default): the references are images, taken with KestrinGatanK2 in its Counting mode; the server is
# then restarted in its DoseFragCounting mode, and each hole's exposure becomes a frame stack in
# OUT_DIR/stacks, announced to Orvane by the server, while talmera4 receives the zeros the K2 server answers
# a stack request with; its notices are off. Afterwards the server is restarted in its 8-bit
# DoseFragCentroid mode for one exposure more, whose stack (OUT_DIR/stacks/stack8_*) carries the K2's gain map.
# de20: the exposures come from KestrinDE20 over de20sim, the DE server stand-in, as images, each announced to
# Orvane by talmera4; the live view still comes from the K2. The DE-20 server writes no stacks.
#   bash demo/collection.sh BUILD_DIR OUT_DIR [k2|de20] [--windowed]
# Every program is headless unless --windowed is given and a display is there; then the programs show their
# windows, and the message boxes talmera4 shows at the end of the procedure ("Reach the last hole.") are
# closed by the demo. Every program starts with its settings file written. The logs stay in OUT_DIR, the
# images in OUT_DIR/images; a summary (demo/collection_summary.py) ends it, however the collection ended,
# unless --no-summary leaves it to the caller; the exit status is not 0 unless every hole was exposed once
# and each hole's exposure fitted. A wait that lasts says what it waits for.
set -euo pipefail
usage="usage: collection.sh BUILD_DIR OUT_DIR [k2|de20] [--windowed] [--no-summary]"
BUILD=$(cd "${1:?$usage}" && pwd)
OUT=${2:?$usage}
shift 2
CAMERA=k2
WINDOWED=
SUMMARY=1
for argument in "$@"; do
    case $argument in
        k2 | de20) CAMERA=$argument ;;
        --windowed) WINDOWED=$argument ;;
        --no-summary) SUMMARY= ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
ROOT=$(cd "$(dirname "$0")/.." && pwd)
MESH_X=${MESH_X:-3}
MESH_Y=${MESH_Y:-2}
TIMEOUT_S=${COLLECTION_TIMEOUT_S:-900}

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
rm -rf "$OUT/images" "$OUT/stacks" "$OUT/talmera4" "$OUT/orvane" "$OUT/k2" "$OUT/de20" "$OUT/registry" \
    "$OUT"/*.log "$OUT"/*.txt "$OUT/dmhost.in"
mkdir -p "$OUT/images" "$OUT/stacks" "$OUT/talmera4/setting" "$OUT/orvane" "$OUT/k2" "$OUT/de20"
cp "$ROOT/demo/Procedure.ini" "$OUT/talmera4/setting/Procedure.ini"
cd "$OUT"

# Windows for the programs that have them, when asked for and a display is there.
SHOW=(--headless)
if [ "$WINDOWED" = --windowed ]; then
    if [ -n "${DISPLAY:-}" ]; then
        SHOW=()
        echo "the programs in their windows on $DISPLAY; talmera4's message boxes are closed by the demo"
    else
        echo "no X display: the programs run headless"
        WINDOWED=
    fi
fi

# The programs running, by pid, with their names. A program that had ended before its stop, or that ended
# with a failure on it, is written to ends.txt for the summary.
PIDS=()
declare -A NAMES=()
started() {  # pid, name
    PIDS+=("$1")
    NAMES[$1]=$2
}
# The program's end is taken by the caller: it is no longer stopped here.
forget() {  # pid
    local pid kept=()
    for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
    PIDS=("${kept[@]}")
}
# Ends a program with SIGTERM and waits for it; a program that had ended, or ends with a failure, is noted.
stop() {  # pid
    local result=0 running=1
    kill -TERM "$1" 2>/dev/null || running=
    wait "$1" 2>/dev/null || result=$?
    if [ -z "$running" ]; then
        echo "${NAMES[$1]} had ended before its stop, with status $result" | tee -a ends.txt
    elif [ "$result" != 0 ]; then
        echo "${NAMES[$1]} ended with status $result on its stop" | tee -a ends.txt
    fi
    forget "$1"
}
stop_all() {
    local pid
    for pid in "${PIDS[@]}"; do stop "$pid"; done
    # Named objects of programs that ended without closing them (dmhost's event, the server's memory).
    if [ -n "${T4_IPC_NAMESPACE:-}" ]; then rm -f "/dev/shm/t4.$T4_IPC_NAMESPACE."*; fi
}
# However the collection ends, a failed step or a signal included, the programs are stopped and the summary
# is the last thing it prints.
status=0
finish() {
    local code=$?
    trap - EXIT
    [ "$code" = 0 ] || [ "$code" = 1 ] || echo "the collection ended early (status $code)"
    [ "$code" = 0 ] || status=1
    stop_all
    if [ -n "$SUMMARY" ]; then /usr/bin/python3 "$ROOT/demo/collection_summary.py" "$OUT" "$CAMERA" || status=1; fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# Polls the condition every 0.1 s for at most LIMIT s; from 5 s on, and every 30 s after, says on standard
# error what it waits for.
wait_for() {  # limit in s, what, condition...
    local limit=$1 what=$2 start=$SECONDS say=5 waited
    shift 2
    until "$@"; do
        waited=$((SECONDS - start))
        [ "$waited" -lt "$limit" ] || return 1
        if [ "$waited" -ge "$say" ]; then
            echo "waiting for $what ($waited s of at most $limit s)" >&2
            say=$((say + 30))
        fi
        sleep 0.1
    done
}

# The number that follows TEXT at the end of a line of a program's log (nothing while there is none).
number_in() {  # log, text
    sed -n "s/^.*$2 *\([0-9][0-9]*\)$/\1/p" "$1" | head -n 1
}
has_number() {  # log, text
    [ -n "$(number_in "$1" "$2")" ]
}
# That number once it is there.
number_after() {  # log, text
    if ! wait_for 30 "\"$2\" in $1" has_number "$1" "$2"; then
        echo "no \"$2\" in $1:" >&2; cat "$1" >&2
        return 1
    fi
    number_in "$1" "$2"
}

# A program's settings file written before it starts for the collection: the program runs once headless with
# its settings' actions and closes, so that it never starts without a settings file (windowed, a first
# start's missing settings are a message box that waits for a click).
write_settings() {  # log, program, arguments...
    local log=$1
    shift
    if ! "$@" --headless --ui close > "$log" 2>&1; then
        echo "$(basename "$1") did not write its settings:" >&2; cat "$log" >&2
        return 1
    fi
}

echo "== temsim, the camera host with the plug-in, Orvane and the camera servers"
"$BUILD/sim/temserver/temsim" --port 0 --query-port 0 --state-port 0 --print-mode-changes > temsim.log 2>&1 &
started $! temsim
TEM_COMMAND=$(number_after temsim.log "command port")
TEM_QUERY=$(number_after temsim.log "query port")
TEM_STATE=$(number_after temsim.log "state port")

# The plug-in's classes are registered in a registry of the collection's own, and the shared image memory
# lives in a namespace of its own, so that the collection never meets tests or another collection.
export T4_REGISTRY="$OUT/registry" T4_IPC_NAMESPACE="t4demo-$$-$(date +%s%N)"
"$BUILD/plugin/regsvr/marlccd-regsvr" "$BUILD/plugin/marlccd/libMarlCCD.so"
"$BUILD/sim/dmhost/dmhost" --plugin "$BUILD/plugin/marlccd/libMarlCCD.so" --pattern scene --sensor 4096x4096 \
    --tem "127.0.0.1:$TEM_STATE" --print-em-truth --no-stdin > dmhost.log 2>&1 &
started $! "dmhost (the camera host)"
if ! wait_for 30 "the camera host dmhost to be ready" grep -q '^ready$' dmhost.log; then
    echo "dmhost did not start:" >&2; cat dmhost.log >&2; exit 1
fi

# The fit as the images are taken: 300 kV, 1 A pixels (1 um detector pixels at 10000x), binned by 2.
ORVANE=("$BUILD/ctfserver/Orvane" --home "$OUT/orvane" --port 0 --ui "set 1003 300" --ui "set 1004 2.12"
        --ui "set 1016 0.14" --ui "set 1005 2" --ui "set 1007 10000" --ui "set 1008 1" --ui "set 1013 5000"
        --ui "set 1014 40000")
write_settings orvane-settings.log "${ORVANE[@]}"
"${ORVANE[@]}" "${SHOW[@]}" --ui 'press "Start server"' > orvane.log 2>&1 &
ORVANE_PID=$!
started "$ORVANE_PID" Orvane
ORVANE_PORT=$(number_after orvane.log "Listening on port")

# The K2 server, its settings by its dialog's controls (KestrinIds.h): frames of 500 ms (1029) to stacks
# named OUT/stacks/ + the prefix (1031), written on a thread of their own (1039) and announced (1035) to
# Orvane (1036, 1038); the imaging mode by its radio button: 1023 Counting (images), 1026 DoseFragCounting
# (stacks), or 1022 Linear when the K2 serves only the live view.
K2=
start_k2() {  # log, stack prefix, notice 1|0, radio buttons and check boxes to check...
    local log=$1 prefix=$2 notice=$3 ui=() button
    shift 3
    for button in "$@"; do ui+=(--ui "set $button 1"); done
    local k2=("$BUILD/camserver/k2/KestrinGatanK2" --home "$OUT/k2" --em-port 0 --tv-port 0
              --ui "set 1031 $OUT/stacks/$prefix" --ui "set 1029 500" --ui "set 1039 1" --ui "set 1035 $notice"
              --ui "set 1036 127.0.0.1" --ui "set 1038 $ORVANE_PORT" "${ui[@]}")
    write_settings "${log%.log}-settings.log" "${k2[@]}"
    "${k2[@]}" "${SHOW[@]}" > "$log" 2>&1 &
    K2=$!
    started "$K2" "KestrinGatanK2 ($log)"
    EM_PORT=$(number_after "$log" "Listening on port:")
    TV_PORT=$(number_after "$log" "Listening on TV port:")
}
stop_k2() {  # closing the server waits for its stack writer
    stop "$K2"
}
if [ "$CAMERA" = k2 ]; then start_k2 k2-references.log stack_ 0 1023; else start_k2 k2.log stack_ 0 1022; fi
SERVERS="KestrinGatanK2 $EM_PORT,$TV_PORT"
if [ "$CAMERA" = de20 ]; then
    "$BUILD/sim/de20/de20sim" --command-port 0 --image-port 0 --tem "127.0.0.1:$TEM_STATE" --print-em-truth \
        > de20sim.log 2>&1 &
    started $! "de20sim (the DE server)"
    DE_COMMAND=$(number_after de20sim.log "command port")
    DE_IMAGE=$(number_after de20sim.log "image port")
    DE20=("$BUILD/camserver/de20/KestrinDE20" --home "$OUT/de20" --em-port 0 --tv-port 0
          --de-command-port "$DE_COMMAND" --de-image-port "$DE_IMAGE")
    write_settings de20-settings.log "${DE20[@]}"
    "${DE20[@]}" "${SHOW[@]}" > de20.log 2>&1 &
    started $! KestrinDE20
    EM_PORT=$(number_after de20.log "Listening on port:")
    SERVERS="KestrinDE20 $EM_PORT (EM), KestrinGatanK2 $TV_PORT (TV)"
fi
echo "temsim $TEM_COMMAND,$TEM_QUERY (state $TEM_STATE), $SERVERS, Orvane $ORVANE_PORT"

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

# The message boxes of a windowed talmera4 (pid) still open, closed as a person would; one line each.
close_boxes() {  # pid
    [ -n "$WINDOWED" ] || return 0
    /usr/bin/python3 "$ROOT/demo/closeboxes.py" "$1" | sed 's/^/demo: /' || true
}

# talmera4 with the collection's ports and the actions given, until it has run them all and closed. A failed
# action leaves the program open, as it does for a person: it is closed, and so is one that runs past the time
# limit. The status is not 0 when it did not run every action. Every 30 s it says what talmera4 is doing.
run_talmera4() {  # log, time limit in s, actions...
    local log=$1 limit=$2 action args start pid result=0 said=0
    shift 2
    args=(--home "$OUT/talmera4" --tem-ports "$TEM_COMMAND,$TEM_QUERY" --camera-ports "$EM_PORT,$TV_PORT"
          "${SHOW[@]}")
    for action in "$@"; do args+=(--ui "$action"); done
    start=$SECONDS
    : > "$log"  # there before the loop below first reads it
    "$BUILD/talmera4/app/talmera4" "${args[@]}" > "$log" 2>&1 &
    pid=$!
    started "$pid" "talmera4 ($log)"
    while kill -0 "$pid" 2>/dev/null; do
        if grep -q '^Action failed' "$log" || [ $((SECONDS - start)) -ge "$limit" ]; then
            grep '^Action failed' "$log" || echo "talmera4 ran past $limit s"
            kill -TERM "$pid"
            break
        fi
        if [ $((SECONDS - start)) -ge $((said + 30)) ]; then
            said=$((SECONDS - start))
            echo "talmera4 runs ($said s of at most $limit s); its last line: $(grep -v '^\s*$' "$log" | tail -n 1)"
        fi
        close_boxes "$pid"
        sleep 0.2
    done
    wait "$pid" || result=$?
    forget "$pid"
    grep -q '^Action failed' "$log" && result=1
    echo "talmera4 ended with status $result after $((SECONDS - start)) s"
    return "$result"
}

# The true exposures the camera's stand-in has taken so far.
EXPOSURE_LOG=dmhost.log
[ "$CAMERA" = de20 ] && EXPOSURE_LOG=de20sim.log
exposures_so_far() { grep -c '^em image: ' "$EXPOSURE_LOG" || true; }

# talmera4 announces its images to Orvane, except those of a K2 in a stack mode, which are zeros: the K2
# server announces its stacks instead.
NOTICE=1
[ "$CAMERA" = k2 ] && NOTICE=0
SETTINGS=(
    # Settings: exposures of 1 s, EM images from the sensor's centre, where the hole search centres the holes; the live view
    # from the K2's centre at binning 2, 572 pixels wide, which the server shows without its 30-pixel border
    # pixel for pixel, so that the view's pixels are those the hole lattice is given in; references from one
    # dark and two bright exposures; images to OUT/images, announced to Orvane or not; the auto focus
    # searching up to 3 um; a defocus series from 1.2 to 3 um; the hole mesh.
    'set "EM Camera/Exp(ms)" 1000' 'set "EM Camera/Region/Left" 1536' 'set "EM Camera/Region/Top" 1536'
    'set "EM Camera/Region/Right" 2559' 'set "EM Camera/Region/Bottom" 2559'
    'set "TV Camera/Region/Left" 1476' 'set "TV Camera/Region/Top" 1476'
    'set "TV Camera/Region/Right" 2619' 'set "TV Camera/Region/Bottom" 2619'
    'set "Flat Field/N Dark" 1' 'set "Flat Field/N Bright" 2'
    "set \"Save Image/Folder\" $OUT/images" "set \"Save Image/Enable\" $NOTICE" 'set "Save Image/IP" 127.0.0.1'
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
)
REFERENCES=(
    # Dark and gain references over the empty area, then back; closing writes the settings.
    "set 32795 $(nm "$EMPTY_X")" "press $TO_X" "set 32795 $(nm "$EMPTY_Y")" "press $TO_Y" 'wait idle'
    'press 32780' 'wait idle'
    "set 32795 $(nm "$EMPTY_X")" "press $BACK_X" "set 32795 $(nm "$EMPTY_Y")" "press $BACK_Y" 'wait idle'
    'close'
)
# The live view and the stage-to-screen calibration, then the procedure until it has finished.
COLLECTION=('press 32775' 'press 32778' 'wait idle' 'select 103 "00 Grid"' 'press 32772' 'wait idle' 'close')

echo "== talmera4 takes the flat-field references over the empty area"
run_talmera4 talmera4-references.log 300 "${SETTINGS[@]}" "${REFERENCES[@]}" || status=1
REFERENCE_EXPOSURES=$(exposures_so_far)
if [ "$CAMERA" = k2 ]; then
    echo "== KestrinGatanK2 restarted in its DoseFragCounting mode: each hole's exposure a frame stack"
    stop_k2
    start_k2 k2.log stack_ 1 1026
fi
if [ "$status" = 0 ]; then
    echo "== talmera4 collects over $MESH_X x $MESH_Y holes"
    run_talmera4 talmera4.log "$TIMEOUT_S" "${COLLECTION[@]}" || status=1
fi
COLLECTION_EXPOSURES=$(exposures_so_far)
printf 'references %s\ncollection %s\nholes %s\n' "$REFERENCE_EXPOSURES" "$COLLECTION_EXPOSURES" \
    $((MESH_X * MESH_Y)) > exposures.txt
# Orvane takes each notice in turn, the server's stacks' once they are written: wait until it has taken
# as many as were sent (a row, or a run that ended without one) before everything stops, unless it has ended.
NOTICES=$(grep -c '| Save | Dose fragmentation stack: ' k2.log || true)
[ "$NOTICE" = 1 ] && NOTICES=$((NOTICES + $(find images -name '*.mrc' | wc -l)))
orvane_done() {
    ! kill -0 "$ORVANE_PID" 2>/dev/null ||
        [ "$(grep -cE '^(Row:|Status: (Failed|Not a regular|Outside)|MessageBox: (Wrong MRC|Failed to load|No entry))' \
            orvane.log || true)" -ge "$NOTICES" ]
}
wait_for 60 "Orvane to take the $NOTICES notices sent to it" orvane_done ||
    echo "Orvane has not taken every notice within 60 s"
kill -0 "$ORVANE_PID" 2>/dev/null || echo "Orvane has ended: it takes no notices"
if [ "$CAMERA" = k2 ] && [ "$status" = 0 ]; then
    # One exposure more in the K2's 8-bit DoseFragCentroid mode (radio 1027, check box 1040), whose stack
    # carries the K2's gain map for mrcconvert: the server is restarted in that mode and talmera4 acquires once.
    echo "== KestrinGatanK2 restarted in its 8-bit DoseFragCentroid mode: one exposure by talmera4's Acquire"
    stop_k2
    start_k2 k2-8bit.log stack8_ 0 1027 1040
    run_talmera4 talmera4-8bit.log 120 'press 32776' 'wait idle' 'close' || status=1
    stop_k2
fi
exit "$status"  # the summary follows (finish)
