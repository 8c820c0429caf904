#!/usr/bin/env bash
# One whole headless Orvane run on a 4096 x 4096 float image (start, read, bin by 4, fit with the CTF library
# beside the program, print the row, exit), timed side by side with `cat FILE > /dev/null` on the same file.
# The two are run alternately (A B A B ...) after one warm-up each, and the best time of each counts: noise
# from other work on the machine only adds time.
#   bash bench/ctf/orvane_run.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?usage: orvane_run.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3  # Debian's python3 with python3-numpy
RUNS=${RUNS:-10}
ORVANE=$BUILD/ctfserver/Orvane
[ -x "$ORVANE" ] || { echo "missing $ORVANE"; exit 1; }
[ -f "$BUILD/ctfserver/libctffind33.so" ] || { echo "missing the CTF library beside $ORVANE"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IMAGE=$WORK/image.mrc
echo "making a 4096 x 4096 float image of Df1 20000 A, Df2 18000 A at 30 degrees in $WORK"
"$PY" "$HERE/../../demo/ctfimage.py" "$IMAGE" 4096 0.737 20000 18000 30

orvane_run() {
    "$ORVANE" --headless --home "$WORK" --ui "set 1001 $IMAGE" --ui "press GO" --ui close >"$WORK/out.txt"
}
cat_run() { cat "$IMAGE" >/dev/null; }
export ORVANE WORK IMAGE
export -f orvane_run cat_run

# The first run writes the settings file with the defaults (binning 4, tile 128); the fit must be right
# before its time means anything.
orvane_run
row=$(grep '^Row: 1 image.mrc' "$WORK/out.txt") || { echo "no row:"; cat "$WORK/out.txt"; exit 1; }
echo "$row"
read -r df1 df2 <<<"$(awk '{print $4, $5}' <<<"$row")"
awk -v a="$df1" -v b="$df2" 'BEGIN { exit !(a > 19600 && a < 20400 && b > 17640 && b < 18360) }' ||
    { echo "the fit is off: Df1 $df1, Df2 $df2"; exit 1; }

PYTHONPATH="$HERE/../support" "$PY" - "$RUNS" <<'PY'
import sys
from figures import alternate, row
runs = int(sys.argv[1])
best = alternate(runs, {"Orvane": "orvane_run", "cat": "cat_run"})
o, c = best["Orvane"], best["cat"]
print(f"best of {runs} alternating runs, seconds:   Orvane {o:.3f}   cat {c:.3f}")
print(f"Orvane / cat:                          {o / c:.1f}")
print(f"Orvane run:                            {o:.3f} s   (target < 0.2)")
row("Orvane headless run, 4096^2 float image (Orvane / cat)", o, "s", c, o / c, "< 0.2 s")
PY
