#!/usr/bin/env bash
# One acquire-correct-display-save cycle of a 4096 x 4096 image against camsim, split by module, with the
# plain baselines run beside it.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/sim/camsim/em_road_bench"
[ -x "$BIN" ] || { echo "missing $BIN (configure with -DT4_BENCH=ON)"; exit 1; }
JSON=$(mktemp)
trap 'rm -f "$JSON"' EXIT
"$BIN" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_format=json >"$JSON"
python3 - "$JSON" <<'PY'
import json, sys
rows = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(name):
    return rows[name + "/real_time_median"]["real_time"]
transfer = ms("BM_EmCameraRun")
correction = ms("BM_FlatFieldRun")
display = ms("BM_ShowImageRun")
save = ms("BM_SaveImageRun/0")
print(f"4096 x 4096 cycle, median of 5 (ms)")
print(f"  transfer (EM camera run):     {transfer:8.1f}")
print(f"  correction (flat field):      {correction:8.1f}   float-loop baseline {ms('BM_FloatCorrectionBaseline'):6.1f}  ratio {correction / ms('BM_FloatCorrectionBaseline'):5.2f}")
print(f"  display (bin, measure):       {display:8.1f}")
print(f"  save, 16-bit:                 {save:8.1f}")
print(f"  save, float:                  {ms('BM_SaveImageRun/1'):8.1f}   fwrite baseline {ms('BM_FileWriteBaseline'):6.1f}  ratio {ms('BM_SaveImageRun/1') / ms('BM_FileWriteBaseline'):5.2f}")
print(f"  whole cycle (16-bit save):    {ms('BM_WholeCycle'):8.1f}   sum of parts {transfer + correction + display + save:6.1f}")
PY
