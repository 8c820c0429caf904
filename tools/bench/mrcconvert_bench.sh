#!/usr/bin/env bash
# mrcconvert on a 40-frame 3838 x 3710 8-bit stack with its gain map, timed side by side with an I/O ceiling
# (reading the input, writing an output of the same size) and with a NumPy reference doing the same
# conversion. mrcconvert and the ceiling run in turn, A B A B ..., each after a sync and with its output
# removed; writing to the page cache varies much from run to run and noise only adds time, so the best time
# of each counts.
#   bash tools/bench/mrcconvert_bench.sh BUILD_DIR        RUNS=N rounds (default 7), NUMPY_RUNS=N (default 3)
set -euo pipefail
BUILD=$(cd "${1:?usage: mrcconvert_bench.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3  # Debian's python3 with python3-numpy
RUNS=${RUNS:-7}
NUMPY_RUNS=${NUMPY_RUNS:-3}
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

# Wall time of one run in milliseconds, started after a sync with no output in place.
timed() {
    local start end
    rm -f "$OUT"; sync
    start=$(date +%s%N); "$1"; end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}
min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
seconds() { awk -v t="$1" 'BEGIN {printf "%.3f", t / 1000}'; }

# The reference must agree with mrcconvert to the byte before its time means anything.
mrcconvert_run; mv "$OUT" "$WORK/expected.mrc"
numpy_run
if ! cmp -s "$OUT" "$WORK/expected.mrc"; then echo "NumPy reference and mrcconvert differ" >&2; exit 1; fi
rm -f "$OUT" "$WORK/expected.mrc"

# One untimed round warms the page cache for both.
timed mrcconvert_run >/dev/null; timed ceiling_run >/dev/null
t_mrc="" t_io=""
for round in $(seq "$RUNS"); do
    a=$(timed mrcconvert_run)
    b=$(timed ceiling_run)
    t_mrc=$(min "$t_mrc" "$a")
    t_io=$(min "$t_io" "$b")
    echo "round $round:   mrcconvert $(seconds "$a")   io-ceiling $(seconds "$b")"
done
t_numpy=""
for _ in $(seq "$NUMPY_RUNS"); do t_numpy=$(min "$t_numpy" "$(timed numpy_run)"); done
peak_kb=$(/usr/bin/time -v "$BUILD/tools/mrcconvert" "$IN" "$OUT" 1 2>&1 >/dev/null |
          awk -F': ' '/Maximum resident set size/ {print $2}')
rm -f "$OUT"

frame_mb=$(awk -v b=$((NX * NY * 4)) 'BEGIN {printf "%.1f", b / 1048576}')
awk -v m="$t_mrc" -v n="$t_numpy" -v c="$t_io" -v kb="$peak_kb" -v f="$frame_mb" -v runs="$RUNS" \
    -v nruns="$NUMPY_RUNS" 'BEGIN {
    printf "best of %d alternating rounds, seconds:   mrcconvert %.3f   io-ceiling %.3f\n", runs, m / 1000, c / 1000
    printf "best of %d NumPy runs, seconds:             numpy %.3f\n", nruns, n / 1000
    printf "mrcconvert / io-ceiling:     %.2f   (target <= 1.3)\n", m / c
    printf "numpy / mrcconvert:          %.2f   (target >= 3)\n", n / m
    printf "mrcconvert peak memory:      %.1f MiB   (limit: two float frames plus the gain map = %.1f MiB)\n", kb / 1024, 3 * f
}'
