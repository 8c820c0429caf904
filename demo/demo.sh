#!/usr/bin/env bash
# The system as far as it exists: a small 8-bit frame stack with its gain map in the extended header, as
# the camera server writes it, converted to float with mrcconvert and its gain map extracted with gainextract;
# then the CTF-find server Orvane fitting an image of known defocus, once as its GO button runs it and once
# announced over TCP the way the save-image module announces every saved image; then a collection over the
# virtual grid: talmera4 running an automation procedure against temsim, camsim and Orvane (demo/collection.sh).
#   bash demo/demo.sh BUILD_DIR [--windowed]     (outputs in demo-output/; --windowed: talmera4 in its window
#                                                 when a display is there)
set -euo pipefail
BUILD=$(cd "${1:?usage: demo.sh BUILD_DIR [--windowed]}" && pwd)
WINDOWED=${2:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3  # Debian's python3 with python3-numpy
STACK_TOOL=$ROOT/tools/scripts/mrcstack.py
OUT=$ROOT/demo-output/frame-stack
mkdir -p "$OUT"
cd "$OUT"

step() { printf '\n== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@"; }

step "A 256 x 192 stack of 6 frames in mode 5, the float32 gain map filling its extended header"
"$PY" "$STACK_TOOL" make stack.mrc 256 192 6
"$PY" "$STACK_TOOL" describe stack.mrc

step "mrcconvert: float frames times the gain map"
show "$BUILD/tools/mrcconvert" stack.mrc converted.mrc
step "mrcconvert with bGain 0: the plain counts as floats"
show "$BUILD/tools/mrcconvert" stack.mrc counts.mrc 0
step "gainextract: the gain map as an image of its own"
show "$BUILD/tools/gainextract" stack.mrc gain.mrc
"$PY" "$STACK_TOOL" describe converted.mrc counts.mrc gain.mrc

step "The same conversions computed independently with NumPy"
"$PY" "$STACK_TOOL" convert stack.mrc numpy-converted.mrc 1
"$PY" "$STACK_TOOL" convert stack.mrc numpy-counts.mrc 0
for pair in "converted.mrc numpy-converted.mrc" "counts.mrc numpy-counts.mrc"; do
    set -- $pair
    if cmp -s "$1" "$2"; then echo "  $1 is byte-identical to $2"; else echo "  $1 DIFFERS from $2"; exit 1; fi
done
rm -f numpy-converted.mrc numpy-counts.mrc

step "A stack cut short is refused, and the good output that stood is kept"
head -c $((1024 + 256 * 192 * 4 + 256 * 192 * 3 + 17)) stack.mrc > truncated.mrc
if "$BUILD/tools/mrcconvert" truncated.mrc converted.mrc; then echo "  unexpectedly converted"; exit 1; fi
"$PY" "$STACK_TOOL" describe converted.mrc
rm -f truncated.mrc

CTF=$ROOT/demo-output/ctf-find
mkdir -p "$CTF"
cd "$CTF"
step "A 2048 x 2048 image, 0.737 A per pixel, filtered by a CTF of Df1 20000 A, Df2 18000 A at 30 degrees"
"$PY" "$ROOT/demo/ctfimage.py" image.mrc 2048 0.737 20000 18000 30

step "Orvane bins it by 4 and fits it, run the way its GO button runs it"
show "$BUILD/ctfserver/Orvane" --headless --home "$CTF" --ui "set 1001 $CTF/image.mrc" --ui "press GO" --ui close

step "Orvane serving notices on a free port; a 208-byte notice names the image"
"$BUILD/ctfserver/Orvane" --headless --home "$CTF" --port 0 --ui 'press "Start server"' > orvane.log 2>&1 &
ORVANE=$!
trap 'kill $ORVANE 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q 'Listening on port' orvane.log && break; sleep 0.1; done
PORT=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' orvane.log)
"$PY" - "$PORT" "$CTF/image.mrc" <<'PYTHON'
import socket, struct, sys
path = sys.argv[2].encode()
notice = path + bytes(200 - len(path)) + struct.pack("<d", 0.0)
with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as peer:
    peer.sendall(notice)
PYTHON
for _ in $(seq 100); do grep -q '^Row:' orvane.log && break; sleep 0.1; done
kill -TERM $ORVANE; wait $ORVANE || true
trap - EXIT
cat orvane.log

step "A collection over the virtual grid: talmera4 runs the procedure \"Grid\" against temsim, camsim and Orvane"
bash "$ROOT/demo/collection.sh" "$BUILD" "$ROOT/demo-output/collection" $WINDOWED

printf '\nOutputs in %s\n' "$ROOT/demo-output"
