#!/usr/bin/env bash
# CTFFIND3 stand-in: the errors of its fits over a grid of synthetic 1024 x 1024 images (2.948 A pixels, as
# Orvane bins a 4096 x 4096 image of 0.737 A by 4) at 200 kV: mean defocus 5000 to 40000 A, astigmatism 0
# to 2000 A at four angles, doses of 20 and 80 counts a pixel (1.25 and 5 before binning); each fitted with Orvane's defaults, the finest and a coarse step,
# and ranges covering the whole grid with Res Max 10 and 6 A. The baseline of the default range's figures is
# a reference fit that knows each image's spectrum but for its defocus, astigmatism and two scales, and
# takes the exact likelihood of the whole image's periodogram: its errors are what the images allow.
# QUICK=1 fits a few images only.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
PROGRAM=$BUILD/outside/ctffind3/ctffind3_accuracy
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM (configure with -DT4_BENCH=ON)"; exit 1; }
FITS=$(mktemp)
trap 'rm -f "$FITS"' EXIT
"$PROGRAM" ${QUICK:+--quick} >"$FITS"
PYTHONPATH="$ROOT/bench/support" python3 - "$FITS" <<'PY'
import statistics
import sys
from figures import row

fits = {}
for line in open(sys.argv[1]):
    name, dose, defocus, astig, angle, df1, df2, angast, cc = line.split()
    key = (float(dose), float(defocus), float(astig), float(angle))
    fits.setdefault(name, {})[key] = (float(df1), float(df2), float(angast), float(cc))

def error(key, fit):
    """Percent error of the worse of the two principal defoci."""
    _, defocus, astig, _ = key
    true1, true2 = defocus + astig / 2, defocus - astig / 2
    return 100 * max(abs(fit[0] - true1) / true1, abs(fit[1] - true2) / true2)

def angle_error(key, fit):
    d = abs(fit[2] - key[3]) % 180
    return min(d, 180 - d)

def show(name, keys):
    errors = [error(k, fits[name][k]) for k in keys]
    wrong = sum(e > 5 for e in errors)
    print(f"{name:9} {len(keys):3} fits: Df error median {statistics.median(errors):.3f} %, "
          f"worst {max(errors):.3f} %, {wrong} more than 5 % off")
    return errors

in_default = lambda k: 10000 <= k[1] <= 30000
keys = sorted(fits["default"])
default_keys = [k for k in keys if in_default(k)]
default = show("default", default_keys)
finest = show("finest", default_keys)
coarse = show("coarse", default_keys)
reference = show("reference", default_keys)
astigmatic = [k for k in default_keys if k[2] >= 500]
angles = [angle_error(k, fits["default"][k]) for k in astigmatic]
reference_angles = [angle_error(k, fits["reference"][k]) for k in astigmatic]
print(f"reference: worst angle error {max(reference_angles):.2f} degrees")
print(f"default: worst angle error {max(angles):.2f} degrees over {len(angles)} astigmatic fits; by astigmatism:",
      ", ".join(f"{a:.0f} A {max(angle_error(k, fits['default'][k]) for k in default_keys if k[2] == a):.2f}"
                for a in sorted({k[2] for k in default_keys if k[2] >= 500})))
worse = [k for k, a, b in zip(default_keys, default, finest) if b > a + 0.05]
for k in worse:
    print(f"  finest step worse than the default at {k}: {error(k, fits['finest'][k]):.3f} % "
          f"against {error(k, fits['default'][k]):.3f} %")

covered = [k for k in keys if 8000 <= k[1] <= 40000]
wide = show("wide", covered)
wide6 = show("wide-6A", covered)
for name in ("wide", "wide-6A"):
    low = [error(k, fits[name][k]) for k in keys if k[1] == 5000]
    if low:
        print(f"{name}: at 5000 A worst {max(low):.3f} %, {sum(e > 5 for e in low)} of {len(low)} more than 5 % off")
for name in ("wide", "wide-6A"):
    for k in covered:
        if error(k, fits[name][k]) > 0.5:
            print(f"  {name} {k}: {fits[name][k]} error {error(k, fits[name][k]):.3f} %")

row("CTF fit, default range: worst Df error (reference fit as baseline)", max(default), "%", max(reference),
    max(default) / max(reference), "<= 0.3 %")
row("CTF fit, default range: worst angle error (reference fit as baseline)", max(angles), "degrees",
    max(reference_angles), max(angles) / max(reference_angles), "<= 2 degrees")
row("CTF fit, finest step: worst Df error (finest / default)", max(finest), "%", max(default),
    max(finest) / max(default), "<= 1")
row("CTF fit, finest step: fits worse than the default by 0.05 %", len(worse), "fits", None, None, "<= 0 fits")
row("CTF fit, coarse step: fits more than 5 % off", sum(e > 5 for e in coarse), "fits", None, None,
    "<= 0 fits")
row("CTF fit, covering range, 8000-40000 A: worst Df error", max(wide), "%", None, None, "<= 0.5 %")
row("CTF fit, covering range, Res Max 6 A: worst Df error", max(wide6), "%", None, None, "<= 0.5 %")
row("CTF fit, covering ranges: fits in a wrong minimum (> 5 % off)",
    sum(e > 5 for e in wide + wide6), "fits", None, None, "<= 0 fits")
PY
