#!/usr/bin/env bash
# One acquire-correct-display-save cycle of a 4096 x 4096 image against camsim, split by module, with the
# plain baselines run beside it. The runs are interleaved at random and each is judged by its best
# repetition.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-5}" "$BUILD/bench/camera/em_road_bench" <<'PY'
transfer = ms("BM_EmCameraRun")
correction = ms("BM_FlatFieldRun")
loop = ms("BM_FloatCorrectionBaseline")
display = ms("BM_ShowImageRun")
save = ms("BM_SaveImageRun/0")
save_float = ms("BM_SaveImageRun/1")
fwrite = ms("BM_FileWriteBaseline")
cycle = ms("BM_WholeCycle")
parts = transfer + correction + display + save
print("4096 x 4096 cycle (ms)")
print(f"  transfer (EM camera run):     {transfer:8.1f}")
print(f"  correction (flat field):      {correction:8.1f}   float-loop baseline {loop:6.1f}  ratio {correction / loop:5.2f}")
print(f"  display (bin, measure):       {display:8.1f}")
print(f"  save, 16-bit:                 {save:8.1f}")
print(f"  save, float:                  {save_float:8.1f}   fwrite baseline {fwrite:6.1f}  ratio {save_float / fwrite:5.2f}")
print(f"  whole cycle (16-bit save):    {cycle:8.1f}   sum of parts {parts:6.1f}")
row("EM road 4096^2: flat-field correction (module / float loop)", correction, "ms", loop, correction / loop)
row("EM road 4096^2: float save (module / one fwrite)", save_float, "ms", fwrite, save_float / fwrite)
row("EM road 4096^2: whole cycle (cycle / sum of its parts)", cycle, "ms", parts, cycle / parts)
PY
