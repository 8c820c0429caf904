#!/usr/bin/env bash
# Writing a 40-frame 3838 x 3710 float movie as the plug-in does (header, record and frame, committed to disk
# after every frame) against dd writing the same bytes in frame-sized blocks, each committed (oflag=dsync),
# side by side: the two run in turn, A B A B ..., each after a sync with its output removed, and the best time
# of each counts.
#   bash plugin/movie/bench/movie_write.sh BUILD_DIR        RUNS=N rounds (default 5)
set -euo pipefail
BUILD=$(cd "${1:?usage: movie_write.sh BUILD_DIR}" && pwd)
BIN="$BUILD/plugin/movie/movie_write"
[ -x "$BIN" ] || { echo "missing $BIN (configure with -DT4_BENCH=ON)"; exit 1; }
RUNS=${RUNS:-5}
NX=3838 NY=3710 NZ=40
FRAME=$((NX * NY * 4))

WORK=$(mktemp -d "${TMPDIR:-/tmp}/movie-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
OUT=$WORK/movie.mrc

movie_run() { "$BIN" "$OUT" $NX $NY $NZ; }
dd_run() {
    dd if=/dev/zero of="$OUT" bs=132096 count=1 status=none oflag=dsync
    dd if=/dev/zero of="$OUT" bs=$FRAME count=$NZ seek=132096 oflag=dsync,seek_bytes conv=notrunc status=none
}

timed() {
    local start end
    rm -f "$OUT"; sync
    start=$(date +%s%N); "$1"; end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}
min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

movie_run
[ "$(stat -c %s "$OUT")" -eq $((132096 + NZ * FRAME)) ] || { echo "the movie has the wrong size" >&2; exit 1; }
t_movie="" t_dd=""
for _ in $(seq "$RUNS"); do
    t_movie=$(min "$t_movie" "$(timed movie_run)")
    t_dd=$(min "$t_dd" "$(timed dd_run)")
done
rm -f "$OUT"
echo "best of $RUNS alternating runs each"
echo "40 frames of ${NX}x${NY} float, committed per frame:  ${t_movie} ms"
echo "dd of the same bytes, committed per frame:            ${t_dd} ms"
awk -v a="$t_movie" -v b="$t_dd" 'BEGIN {printf "ratio movie / dd:                                     %.2f  (target <= 1.2)\n", a / b}'
