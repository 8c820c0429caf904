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
export BUILD HERE PY IN OUT OUT_BYTES
export -f mrcconvert_run numpy_run ceiling_run

# The reference must agree with mrcconvert to the byte before its time means anything.
mrcconvert_run; mv "$OUT" "$WORK/expected.mrc"
numpy_run
if ! cmp -s "$OUT" "$WORK/expected.mrc"; then echo "NumPy reference and mrcconvert differ" >&2; exit 1; fi
rm -f "$OUT" "$WORK/expected.mrc"

peak_kb=$(/usr/bin/time -v "$BUILD/tools/mrcconvert" "$IN" "$OUT" 1 2>&1 >/dev/null |
          awk -F': ' '/Maximum resident set size/ {print $2}')
rm -f "$OUT"

PYTHONPATH="$HERE/../../bench/support" "$PY" - "$RUNS" "$NUMPY_RUNS" "$OUT" "$peak_kb" $((NX * NY * 4)) <<'PY'
import sys
from figures import alternate, row
runs, numpy_runs, out, peak_kb, frame_bytes = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], \
    int(sys.argv[4]), int(sys.argv[5])
best = alternate(runs, {"mrcconvert": "mrcconvert_run", "io-ceiling": "ceiling_run"}, fresh=out,
                 show_rounds=True)
m, c = best["mrcconvert"], best["io-ceiling"]
n = alternate(numpy_runs, {"numpy": "numpy_run"}, fresh=out, warm=False)["numpy"]
peak, limit = peak_kb / 1024, 3 * frame_bytes / 1048576
print(f"best of {runs} alternating rounds, seconds:   mrcconvert {m:.3f}   io-ceiling {c:.3f}")
print(f"best of {numpy_runs} NumPy runs, seconds:             numpy {n:.3f}")
print(f"mrcconvert / io-ceiling:     {m / c:.2f}   (target <= 1.3)")
print(f"numpy / mrcconvert:          {n / m:.2f}   (target >= 3)")
print(f"mrcconvert peak memory:      {peak:.1f} MiB   "
      f"(limit: two float frames plus the gain map = {limit:.1f} MiB)")
row("mrcconvert 40 x 3838 x 3710 8-bit with gain (mrcconvert / I/O ceiling)", m, "s", c, m / c, "<= 1.3")
row("mrcconvert against NumPy (NumPy / mrcconvert)", m, "s", n, n / m, ">= 3")
row("mrcconvert peak memory (limit: 2 float frames + gain)", peak, "MiB", target=f"<= {limit:.1f} MiB")
PY
