#!/usr/bin/env bash
# KestrinDE20 with the DE server stand-in in its ramp pattern: a 4096 x 4096 float EM image through the camera
# client against the raw loopback ceiling (the faster of two raw copies of the same 64 MiB), and the bound
# that the server's shape sets (counts streamed from another process, widened and sent chunk by chunk as they
# arrive, with nothing else inside). The runs are interleaved at random and each is judged by its best
# repetition (noise only slows a run down).
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-5}" "$BUILD/bench/camera/kestrin_de20_bench" <<'PY'
camera_server_em_image(runs, "KestrinDE20", "BM_EmImageThroughKestrinDE20",
                       "BM_EmImageThroughBareWidenWhileSending")
PY
