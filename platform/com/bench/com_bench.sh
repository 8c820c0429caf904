#!/usr/bin/env bash
# Calls across processes against their baselines in one process, as ratios; the best of RUNS repetitions
# interleaved at random.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-3}" "$BUILD/platform/com/com_call_benchmark" <<'PY'
call_local = runs.ms("callInProcess")
call_remote = runs.ms("callAcrossProcesses")
copy_local = runs.ms("arrayCopiesInProcess")
copy_remote = runs.ms("arrayInOutAcrossProcesses")
print(f"one call across processes: {call_remote * 1000:.1f} us "
      f"({call_remote / call_local:.0f} x a direct call)")
print(f"16 MiB [in,out] array across processes: {copy_remote:.2f} ms, {16 / (copy_remote / 1000):.0f} MiB/s "
      f"({copy_remote / copy_local:.1f} x two in-process copies)")
row("COM call across processes (call / direct call)", call_remote * 1000, "us", call_local * 1000,
    call_remote / call_local)
row("COM 16 MiB [in,out] array across processes (call / 2 memcpy)", copy_remote, "ms", copy_local,
    copy_remote / copy_local)
PY
