#!/usr/bin/env bash
# The system at work on one computer: a collection over the virtual grid (demo/collection.sh), every program
# a process of its own, the exposures taken by KestrinGatanK2 from the camera host with the plug-in (k2, the
# default) or by KestrinDE20 (de20); then, after a K2 collection, its 8-bit frame stack converted with
# mrcconvert and its gain map extracted with gainextract, both checked byte for byte against NumPy; the
# collection's summary comes last, however the demo ended.
#   bash demo/demo.sh BUILD_DIR [k2|de20] [--windowed]    (outputs in demo-output/CAMERA; --windowed: the
#                                                        programs in their windows when a display is there)
set -euo pipefail
usage="usage: demo.sh BUILD_DIR [k2|de20] [--windowed]"
BUILD=$(cd "${1:?$usage}" && pwd)
shift
CAMERA=k2
for argument in "$@"; do
    case $argument in
        k2 | de20) CAMERA=$argument ;;
        --windowed) ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3  # Debian's python3 with python3-numpy
OUT=$ROOT/demo-output/$CAMERA

status=0
finish() {
    local code=$?
    trap - EXIT
    [ "$code" = 0 ] || status=1
    printf '\nOutputs in %s\n' "$OUT"
    "$PY" "$ROOT/demo/collection_summary.py" "$OUT" "$CAMERA" || status=1
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM
bash "$ROOT/demo/collection.sh" "$BUILD" "$OUT" "$@" --no-summary || status=1

if [ "$CAMERA" = k2 ]; then
    step() { printf '\n== %s\n' "$*"; }
    show() { printf '$ %s\n' "$*"; "$@"; }
    STACK_TOOL=$ROOT/tools/scripts/mrcstack.py
    STACK=$(find "$OUT/stacks" -name 'stack8_*.mrc' | sort | tail -n 1)
    if [ -z "$STACK" ]; then
        echo "no 8-bit stack in $OUT/stacks"
        exit 1
    fi
    cd "$OUT/stacks"
    STACK=$(basename "$STACK")
    step "The K2's 8-bit stack: frames in mode 5, the K2's gain map filling its extended header"
    "$PY" "$STACK_TOOL" describe "$STACK"
    step "mrcconvert: float frames times the gain map; gainextract: the gain map as an image of its own"
    show "$BUILD/tools/mrcconvert" "$STACK" converted.mrc
    show "$BUILD/tools/gainextract" "$STACK" gain.mrc
    "$PY" "$STACK_TOOL" describe converted.mrc gain.mrc
    step "The same computed independently with NumPy"
    "$PY" "$STACK_TOOL" convert "$STACK" numpy-converted.mrc 1
    if cmp -s converted.mrc numpy-converted.mrc && "$PY" "$STACK_TOOL" check "$STACK" converted.mrc gain.mrc; then
        echo "  converted.mrc is byte-identical to NumPy's conversion, and gain.mrc holds the stack's gain map"
    else
        echo "  mrcconvert or gainextract DIFFERS from NumPy"
        status=1
    fi
    rm -f numpy-converted.mrc
fi
exit "$status"  # the summary follows (finish)
