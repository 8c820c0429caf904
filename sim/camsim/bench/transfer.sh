#!/usr/bin/env bash
# EM transfer of a 4096 x 4096 float image through the camera client from camsim, beside a raw loopback copy
# of the same 64 MiB run in the same program, and TV frames per second through AcquireTV.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/sim/camsim/camsim_transfer_bench"
[ -x "$BIN" ] || { echo "missing $BIN (configure with -DT4_BENCH=ON)"; exit 1; }
JSON=$(mktemp)
trap 'rm -f "$JSON"' EXIT
"$BIN" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_format=json >"$JSON"
python3 - "$JSON" <<'PY'
import json, sys
rows = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def median(name, key):
    return rows[name + "/real_time_median"][key]
client = median("BM_ClientEmTransfer", "bytes_per_second") / 1e6
raw_default = median("BM_RawLoopbackCopy/0", "bytes_per_second") / 1e6
raw_tuned = median("BM_RawLoopbackCopy/1", "bytes_per_second") / 1e6
raw = max(raw_default, raw_tuned)
frames = median("BM_TvFrames", "items_per_second")
print(f"EM 4096x4096 float through CCameraClient: {client:8.1f} MB/s")
print(f"raw loopback copy, kernel buffers:        {raw_default:8.1f} MB/s")
print(f"raw loopback copy, 1 MiB buffers, nodelay: {raw_tuned:8.1f} MB/s")
print(f"ratio client / faster raw copy:            {client / raw:8.2f}")
print(f"TV frames through AcquireTV:               {frames:8.1f} frames/s")
PY
