#!/usr/bin/env bash
# CTFFIND3 stand-in: time of one fit per image size and tile, as a multiple of one transform of the image.
set -euo pipefail
build=${1:?build folder}
bench=$build/sim/ctffind3/ctffind3_bench
[ -x "$bench" ] || { echo "missing $bench (configure with -DT4_BENCH=ON)"; exit 1; }
"$bench" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = list(csv.DictReader(line for line in sys.stdin if not line.startswith("#")))
base = {r["name"].split("/")[1]: float(r["real_time"]) for r in rows if r["name"].startswith("ImageTransform")}
for r in rows:
    if not r["name"].startswith("CtfFind"):
        continue
    _, side, box = r["name"].split("/")
    t = float(r["real_time"])
    d1, d2, angle, cc = (float(r[k]) for k in ("df1_error", "df2_error", "angle", "cc"))
    print(f"fit {side}x{side} tile {box}: {t:8.1f} ms = {t / base[side]:6.1f} x one {side}x{side} transform; "
          f"Df1 error {d1:+.0f} A, Df2 error {d2:+.0f} A, angle {angle:.1f} (true 30), CC {cc:.3f}")
'
