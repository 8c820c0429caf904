#!/usr/bin/env bash
# EM transfer of a 4096 x 4096 float image through the camera client from a camera server in another
# process, against the ceiling: a raw copy of the same 64 MiB over loopback from another process. The runs
# are interleaved at random and each is judged by its best repetition (noise only slows a run down).
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-10}
BIN="$BUILD/sim/camsim/camsim_transfer_bench"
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
    value = b.get("bytes_per_second", b.get("items_per_second"))
    best[b["run_name"]] = max(best.get(b["run_name"], 0.0), value)
client = best["BM_ClientEmTransfer/real_time"] / 1e6
raw_default = best["BM_RawCopyFromAnotherProcess/0/real_time"] / 1e6
raw_lowat = best["BM_RawCopyFromAnotherProcess/1/real_time"] / 1e6
ceiling = max(raw_default, raw_lowat)
print(f"best of {sys.argv[2]} interleaved runs each")
print(f"EM 4096x4096 float through CCameraClient:          {client:8.1f} MB/s")
print(f"raw copy from another process:                     {raw_default:8.1f} MB/s")
print(f"raw copy from another process, 1 MiB wake-ups:     {raw_lowat:8.1f} MB/s")
print(f"ratio EM protocol / ceiling (faster raw copy):     {client / ceiling:8.2f}")
print(f"TV frames through AcquireTV:                       {best['BM_TvFrames/real_time']:8.1f} frames/s")
PY
