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
em = runs.ms("BM_EmImageThroughKestrinDE20")
raw = runs.raw_ceiling_ms()
bare = runs.ms("BM_EmImageThroughBareWidenWhileSending")
print(f"4096x4096 float EM image, request to last byte:    {em:8.2f} ms")
print(f"raw loopback ceiling, the same 64 MiB:              {raw:8.2f} ms")
print(f"ratio raw ceiling / EM image:                      {raw / em:8.2f}  (target >= 0.8)")
print(f"the server's shape alone, the same image:          {bare:8.2f} ms  (raw / shape {raw / bare:.2f})")
print(f"ratio shape / EM image:                            {bare / em:8.2f}")
row("KestrinDE20 EM image 4096^2 float (raw ceiling / image)", em, "ms", raw, raw / em, ">= 0.8")
row("KestrinDE20's shape alone, 4096^2 (raw ceiling / shape)", bare, "ms", raw, raw / bare)
row("KestrinDE20 EM image 4096^2 against its shape (shape / image)", em, "ms", bare, bare / em)
PY
