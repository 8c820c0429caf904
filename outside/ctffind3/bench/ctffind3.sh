#!/usr/bin/env bash
# CTFFIND3 stand-in: time of one fit per image size and tile, as a multiple of one transform of the image;
# the best of RUNS repetitions interleaved at random.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-3}" "$BUILD/outside/ctffind3/ctffind3_bench" <<'PY'
for side in (1024, 4096):
    for box in (128, 256):
        fit = f"CtfFind/{side}/{box}"
        t, base = runs.ms(fit), runs.ms(f"ImageTransform/{side}")
        d1, d2, angle, cc = (runs.counter(fit, k) for k in ("df1_error", "df2_error", "angle", "cc"))
        print(f"fit {side}x{side} tile {box}: {t:8.1f} ms = {t / base:6.1f} x one {side}x{side} transform; "
              f"Df1 error {d1:+.0f} A, Df2 error {d2:+.0f} A, angle {angle:.1f} (true 30), CC {cc:.3f}")
        row(f"CTF fit {side}^2, tile {box} (fit / one transform)", t, "ms", base, t / base)
PY
