#!/usr/bin/env bash
# KestrinGatanK2 with the camera plug-in in the camera host: a 4096 x 4096 float EM image through the camera
# client against a raw loopback copy of the same 64 MiB, TV frames per second, and a 40-frame 3838 x 3710
# 8-bit stack written asynchronously by the server's stack writer against dd writing the same bytes (and the
# same stack through the program and the camera host, whose making of the frames it includes). The runs of
# each program are interleaved at random and each is judged by its best repetition (noise only slows a run
# down).
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-5}
DIR="$BUILD/camserver/k2"
for BIN in kestrin_bench kestrin_stack_bench; do
  [ -x "$DIR/$BIN" ] || { echo "missing $DIR/$BIN (configure with -DT4_BENCH=ON)"; exit 1; }
done
IMAGES=$(mktemp)
STACKS=$(mktemp)
trap 'rm -f "$IMAGES" "$STACKS"' EXIT
for RUN in "kestrin_bench:$IMAGES" "kestrin_stack_bench:$STACKS"; do
  "$DIR/${RUN%%:*}" --benchmark_repetitions="$RUNS" --benchmark_enable_random_interleaving=true \
                    --benchmark_format=json >"${RUN#*:}"
done
python3 - "$RUNS" "$IMAGES" "$STACKS" <<'PY'
import json, sys
best = {}
for name in sys.argv[2:]:
    for b in json.load(open(name))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
        ms = b["real_time"] * scale
        best[b["run_name"]] = min(best.get(b["run_name"], ms), ms)
em = best["BM_EmImageThroughKestrin/real_time"]
raw = best["BM_RawLoopbackCopy/real_time"]
tv = best["BM_TvFramesThroughKestrin/real_time"]
writer = best["BM_StackWriterFromMemory/real_time"]
dd = best["BM_SameBytesWithDd/real_time"]
stack = best["BM_EightBitStackThroughKestrin/real_time"]
print(f"best of {sys.argv[1]} interleaved runs each")
print(f"4096x4096 float EM image, request to last byte:    {em:8.2f} ms")
print(f"raw loopback copy of the same 64 MiB:              {raw:8.2f} ms")
print(f"ratio raw copy / EM image:                         {raw / em:8.2f}  (target >= 0.5)")
print(f"TV frames (1024x1024 view, 512x512 reply):         {1000 / tv:8.1f} frames/s  (target >= 25)")
print(f"40-frame 3838x3710 8-bit stack, writer thread:     {writer:8.2f} ms")
print(f"dd writing the same bytes in the same writes:      {dd:8.2f} ms")
print(f"ratio stack writer / dd:                           {writer / dd:8.2f}  (target <= 1.3)")
print(f"the same stack from the host, request to notice:   {stack:8.2f} ms  ({stack / dd:.1f} x dd)")
PY
