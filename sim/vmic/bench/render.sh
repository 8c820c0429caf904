#!/usr/bin/env bash
# Rendering times of the virtual microscope: a 4096 x 4096 EM image (untilted and at 40 degrees) beside a
# bare forward + backward FFT of the same size, and TV frames in search and focus mode: of a microscope that
# stands still (the live view's usual frame) and after each change of the state.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/sim/vmic/vmic_render_bench"
[ -x "$BIN" ] || { echo "missing $BIN (configure with -DT4_BENCH=ON)"; exit 1; }
JSON=$(mktemp)
trap 'rm -f "$JSON"' EXIT
"$BIN" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json >"$JSON"
python3 - "$JSON" <<'PY'
import json, sys
rows = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(name):
    return rows[name + "/real_time_median"]["real_time"]
fft = ms("BM_FftPair4096")
for label, name in [("EM 4096^2, untilted", "BM_EmImage4096/0"), ("EM 4096^2, tilted 40 deg", "BM_EmImage4096/40")]:
    print(f"{label:28s} {ms(name):8.1f} ms  ({ms(name) / fft:5.1f} x a bare FFT pair of {fft:.1f} ms)")
for label, name in [("TV frame, search, same state", "BM_TvFrame/0/0"),
                    ("TV frame, search, beam moved", "BM_TvFrame/0/1"),
                    ("TV frame, search, stage moved", "BM_TvFrame/0/2"),
                    ("TV frame, focus, same state", "BM_TvFrame/1/0"),
                    ("TV frame, focus, stage moved", "BM_TvFrame/1/2")]:
    print(f"{label:30s} {ms(name):8.1f} ms")
PY
