#!/usr/bin/env bash
# mrcconvert on a 40-frame 3838 x 3710 8-bit stack with its gain map, timed side by side with a NumPy
# reference doing the same conversion and with an I/O ceiling (reading the input, writing an output of the
# same size). Each is run once to warm the page cache, then timed; the best of the timed runs counts.
#   bash tools/bench/mrcconvert_bench.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: mrcconvert_bench.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3  # Debian's python3 with python3-numpy
RUNS=${RUNS:-3}
NX=3838 NY=3710 NZ=40

WORK=$(mktemp -d "${TMPDIR:-/tmp}/mrcconvert-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN=$WORK/stack.mrc
OUT=$WORK/out.mrc
OUT_BYTES=$((1024 + NX * NY * 4 * NZ))

echo "making a ${NX} x ${NY} x ${NZ} mode-5 stack with its gain map in $WORK"
"$PY" "$HERE/../scripts/mrcstack.py" make "$IN" $NX $NY $NZ

mrcconvert_run() { "$BUILD/tools/mrcconvert" "$IN" "$OUT" 1 >/dev/null; }
numpy_run() { "$PY" "$HERE/../scripts/mrcstack.py" convert "$IN" "$OUT" 1; }
ceiling_run() {
    cat "$IN" >/dev/null
    dd if=/dev/zero of="$OUT" bs=4M count=$OUT_BYTES iflag=count_bytes status=none
}

# Best wall time in seconds over RUNS runs after one warm-up; each run writes a fresh output.
best_time() {
    local run=$1 best="" start end t
    rm -f "$OUT"; $run; rm -f "$OUT"; sync
    for _ in $(seq "$RUNS"); do
        start=$(date +%s%N); $run; end=$(date +%s%N)
        rm -f "$OUT"; sync
        t=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

# The reference must agree with mrcconvert to the byte before its time means anything.
mrcconvert_run; mv "$OUT" "$WORK/expected.mrc"
numpy_run
if ! cmp -s "$OUT" "$WORK/expected.mrc"; then echo "NumPy reference and mrcconvert differ" >&2; exit 1; fi
rm -f "$OUT" "$WORK/expected.mrc"

t_mrc=$(best_time mrcconvert_run)
t_numpy=$(best_time numpy_run)
t_io=$(best_time ceiling_run)
peak_kb=$(/usr/bin/time -v "$BUILD/tools/mrcconvert" "$IN" "$OUT" 1 2>&1 >/dev/null |
          awk -F': ' '/Maximum resident set size/ {print $2}')
rm -f "$OUT"

frame_mb=$(awk -v b=$((NX * NY * 4)) 'BEGIN {printf "%.1f", b / 1048576}')
awk -v m="$t_mrc" -v n="$t_numpy" -v c="$t_io" -v kb="$peak_kb" -v f="$frame_mb" -v runs="$RUNS" 'BEGIN {
    printf "best of %d runs, seconds:   mrcconvert %.3f   numpy %.3f   io-ceiling %.3f\n", runs, m / 1000, n / 1000, c / 1000
    printf "mrcconvert / io-ceiling:     %.2f   (target <= 1.3)\n", m / c
    printf "numpy / mrcconvert:          %.2f   (target >= 3)\n", n / m
    printf "mrcconvert peak memory:      %.1f MiB   (limit: two float frames plus the gain map = %.1f MiB)\n", kb / 1024, 3 * f
}'
