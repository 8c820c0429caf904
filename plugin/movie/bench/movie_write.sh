#!/usr/bin/env bash
# Writing a 40-frame 3838 x 3710 float movie as the plug-in does (header, record and frame, committed to disk
# after every frame) against dd writing the same bytes in frame-sized blocks, each committed (oflag=dsync),
# side by side: the two run in turn, A B A B ..., each after a sync with its output removed, and the best time
# of each counts.
#   bash plugin/movie/bench/movie_write.sh BUILD_DIR        RUNS=N rounds (default 5)
set -euo pipefail
BUILD=$(cd "${1:?usage: movie_write.sh BUILD_DIR}" && pwd)
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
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
export BIN OUT NX NY NZ FRAME
export -f movie_run dd_run

movie_run
[ "$(stat -c %s "$OUT")" -eq $((132096 + NZ * FRAME)) ] || { echo "the movie has the wrong size" >&2; exit 1; }
PYTHONPATH="$ROOT/bench/support" python3 - "$RUNS" "$OUT" "${NX}x${NY}" <<'PY'
import sys
from figures import alternate, row
runs, out, size = int(sys.argv[1]), sys.argv[2], sys.argv[3]
best = alternate(runs, {"movie": "movie_run", "dd": "dd_run"}, fresh=out, warm=False)
movie, dd = best["movie"] * 1000, best["dd"] * 1000
print(f"best of {runs} alternating runs each")
print(f"40 frames of {size} float, committed per frame:  {movie:.0f} ms")
print(f"dd of the same bytes, committed per frame:            {dd:.0f} ms")
print(f"ratio movie / dd:                                     {movie / dd:.2f}  (target <= 1.2)")
row("movie 40 x 3838 x 3710 float, committed per frame (movie / dd)", movie, "ms", dd, movie / dd, "<= 1.2")
PY
