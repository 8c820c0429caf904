#!/usr/bin/env bash
# KestrinDE20 with the DE server stand-in in its ramp pattern: a 4096 x 4096 float EM image through the camera
# client against a raw loopback copy of the same 64 MiB. The runs are interleaved at random and each is judged
# by its best repetition (noise only slows a run down).
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
python3 "$ROOT/benchsupport/figures.py" gbench "${RUNS:-5}" "$BUILD/camserver/de20/kestrin_de20_bench" <<'PY'
em = runs.ms("BM_EmImageThroughKestrinDE20")
raw = runs.ms("BM_RawLoopbackCopy")
print(f"4096x4096 float EM image, request to last byte:    {em:8.2f} ms")
print(f"raw loopback copy of the same 64 MiB:              {raw:8.2f} ms")
print(f"ratio raw copy / EM image:                         {raw / em:8.2f}  (target >= 0.5)")
row("KestrinDE20 EM image 4096^2 float (raw copy / image)", em, "ms", raw, raw / em, ">= 0.5")
PY
