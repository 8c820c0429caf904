#!/usr/bin/env bash
# The camera plug-in in the camera host: a 4096 x 4096 float image through K2Camera and the shared image
# memory against two memcpys of the same bytes plus one call's round trip, and view frames per second
# through GrabView. The runs are interleaved at random and each is judged by its best repetition.
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-5}
BIN="$BUILD/sim/dmhost/marlccd_bench"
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
image = best["ImageThroughK2Camera/real_time"]
copy = best["OneMemcpyOfTheImage/real_time"]
call = best["CallRoundTrip/real_time"]
view = best["ViewFramesThroughGrabView/real_time"]
print(f"best of {sys.argv[2]} interleaved runs each")
print(f"4096x4096 float through K2Camera to the client:   {image:8.2f} ms")
print(f"one memcpy of the same 64 MiB:                     {copy:8.2f} ms")
print(f"one call's round trip:                             {call:8.3f} ms")
print(f"ratio image / (2 memcpy + round trip):             {image / (2 * copy + call):8.2f}  (target <= 1)")
print(f"view frames 1024x1024 through GrabView:            {1000 / view:8.1f} frames/s  (target >= 50)")
PY
