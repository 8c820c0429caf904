#!/usr/bin/env bash
# One whole headless Orvane run on a 4096 x 4096 float image (start, read, bin by 4, fit with the CTF library
# beside the program, print the row, exit), timed side by side with `cat FILE > /dev/null` on the same file.
# The two are run alternately (A B A B ...) after one warm-up each, and the best time of each counts: noise
# from other work on the machine only adds time.
#   bash ctfserver/bench/orvane_run.sh BUILD_DIR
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

# The first run writes the settings file with the defaults (binning 4, tile 128); the fit must be right
# before its time means anything.
orvane_run
row=$(grep '^Row: 1 image.mrc' "$WORK/out.txt") || { echo "no row:"; cat "$WORK/out.txt"; exit 1; }
echo "$row"
read -r df1 df2 <<<"$(awk '{print $4, $5}' <<<"$row")"
awk -v a="$df1" -v b="$df2" 'BEGIN { exit !(a > 19600 && a < 20400 && b > 17640 && b < 18360) }' ||
    { echo "the fit is off: Df1 $df1, Df2 $df2"; exit 1; }
cat_run

best_orvane="" best_cat=""
keep_best() {  # variable name, nanoseconds
    local current=${!1}
    if [ -z "$current" ] || [ "$2" -lt "$current" ]; then printf -v "$1" '%s' "$2"; fi
}
for _ in $(seq "$RUNS"); do
    start=$(date +%s%N); orvane_run; end=$(date +%s%N); keep_best best_orvane $((end - start))
    start=$(date +%s%N); cat_run; end=$(date +%s%N); keep_best best_cat $((end - start))
done

awk -v o="$best_orvane" -v c="$best_cat" -v runs="$RUNS" 'BEGIN {
    printf "best of %d alternating runs, seconds:   Orvane %.3f   cat %.3f\n", runs, o / 1e9, c / 1e9
    printf "Orvane / cat:                          %.1f\n", o / c
    printf "Orvane run:                            %.3f s   (target < 0.2)\n", o / 1e9
}'
