#!/usr/bin/env bash
# Rendering times of the virtual microscope: a 4096 x 4096 EM image (untilted and at 40 degrees) beside a
# bare forward + backward FFT of the same size, and TV frames in search and focus mode: of a microscope that
# stands still (the live view's usual frame) and after each change of the state. The runs are interleaved at
# random and each is judged by its best repetition.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-3}" "$BUILD/sim/vmic/vmic_render_bench" <<'PY'
fft = ms("BM_FftPair4096")
for label, name in [("EM 4096^2, untilted", "BM_EmImage4096/0"), ("EM 4096^2, tilted 40 deg", "BM_EmImage4096/40")]:
    print(f"{label:28s} {ms(name):8.1f} ms  ({ms(name) / fft:5.1f} x a bare FFT pair of {fft:.1f} ms)")
    row(f"virtual microscope {label} (image / FFT pair)", ms(name), "ms", fft, ms(name) / fft, "< 2000 ms")
for label, name in [("TV frame, search, same state", "BM_TvFrame/0/0"),
                    ("TV frame, search, beam moved", "BM_TvFrame/0/1"),
                    ("TV frame, search, stage moved", "BM_TvFrame/0/2"),
                    ("TV frame, focus, same state", "BM_TvFrame/1/0"),
                    ("TV frame, focus, stage moved", "BM_TvFrame/1/2")]:
    print(f"{label:30s} {ms(name):8.1f} ms")
row("virtual microscope TV frames, search, standing still", runs.per_second("BM_TvFrame/0/0"), "frames/s")
PY
