#!/usr/bin/env bash
# KestrinDE20 with the DE server stand-in in its ramp pattern: a 4096 x 4096 float EM image through the camera
# client against a raw loopback copy of the same 64 MiB. The runs are interleaved at random and each is judged
# by its best repetition (noise only slows a run down).
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-5}
BIN="$BUILD/camserver/de20/kestrin_de20_bench"
[ -x "$BIN" ] || { echo "missing $BIN (configure with -DT4_BENCH=ON)"; exit 1; }
JSON=$(mktemp)
trap 'rm -f "$JSON"' EXIT
"$BIN" --benchmark_repetitions="$RUNS" --benchmark_enable_random_interleaving=true \
       --benchmark_format=json >"$JSON"
python3 - "$JSON" "$RUNS" <<'PY'
import json, sys
best = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    ms = b["real_time"] * scale
    best[b["run_name"]] = min(best.get(b["run_name"], ms), ms)
em = best["BM_EmImageThroughKestrinDE20/real_time"]
raw = best["BM_RawLoopbackCopy/real_time"]
print(f"best of {sys.argv[2]} interleaved runs each")
print(f"4096x4096 float EM image, request to last byte:    {em:8.2f} ms")
print(f"raw loopback copy of the same 64 MiB:              {raw:8.2f} ms")
print(f"ratio raw copy / EM image:                         {raw / em:8.2f}  (target >= 0.5)")
PY
