#!/usr/bin/env bash
# EM transfer of a 4096 x 4096 float image through the camera client from a camera server in another
# process, against the ceiling: a raw copy of the same 64 MiB over loopback from another process. The runs
# are interleaved at random and each is judged by its best repetition (noise only slows a run down).
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-10}" "$BUILD/bench/camera/camsim_transfer_bench" <<'PY'
client = runs.ms("BM_ClientEmTransfer")
raw_default = runs.ms("BM_RawLoopbackCopy")
raw_lowat = runs.ms("BM_RawLoopbackCopyWholeChunks")
ceiling = runs.raw_ceiling_ms()
tv = runs.per_second("BM_TvFrames")
print(f"EM 4096x4096 float through CCameraClient:          {client:8.2f} ms")
print(f"raw copy from another process:                     {raw_default:8.2f} ms")
print(f"raw copy from another process, 1 MiB wake-ups:     {raw_lowat:8.2f} ms")
print(f"ratio ceiling (faster raw copy) / EM protocol:     {ceiling / client:8.2f}")
print(f"TV frames through AcquireTV:                       {tv:8.1f} frames/s")
row("camsim EM transfer 4096^2 float (raw ceiling / transfer)", client, "ms", ceiling, ceiling / client,
    ">= 0.7")
row("camsim TV frames through AcquireTV, rendered", tv, "frames/s")
PY
