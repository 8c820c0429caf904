#!/usr/bin/env bash
# Calls across processes against their baselines in one process, as ratios.
set -euo pipefail
build=${1:-build}
out=$("$build/platform/com/com_call_benchmark" --benchmark_format=csv 2>/dev/null | grep '^"')
field() { echo "$out" | awk -F, -v n="\"$1\"" '$1 == n { print $'"$2"' }'; }
call_local=$(field callInProcess 3)
call_remote=$(field callAcrossProcesses/real_time 3)
copy_local=$(field arrayCopiesInProcess/real_time 3)
copy_remote=$(field arrayInOutAcrossProcesses/real_time 3)
echo "$out"
awk -v a="$call_remote" -v b="$call_local" -v c="$copy_remote" -v d="$copy_local" 'BEGIN {
  printf "one call across processes: %.1f us (%.0f x a direct call)\n", a / 1000, a / b
  printf "16 MiB [in,out] array across processes: %.2f ms, %.0f MiB/s (%.1f x two in-process copies)\n", c / 1e6, 16 / (c / 1e9), c / d
}'
