#!/usr/bin/env bash
# The camera plug-in in the camera host: a 4096 x 4096 float image through K2Camera and the shared image
# memory against two memcpys of the same bytes plus one call's round trip, and view frames per second
# through GrabView. The runs are interleaved at random and each is judged by its best repetition.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-5}" "$BUILD/bench/plugin/marlccd_bench" <<'PY'
image = runs.ms("ImageThroughK2Camera")
copy = runs.ms("OneMemcpyOfTheImage")
call = runs.ms("CallRoundTrip")
view = runs.per_second("ViewFramesThroughGrabView")
print(f"4096x4096 float through K2Camera to the client:   {image:8.2f} ms")
print(f"one memcpy of the same 64 MiB:                     {copy:8.2f} ms")
print(f"one call's round trip:                             {call:8.3f} ms")
print(f"ratio image / (2 memcpy + round trip):             {image / (2 * copy + call):8.2f}  (target <= 1)")
print(f"view frames 1024x1024 through GrabView:            {view:8.1f} frames/s  (target >= 50)")
baseline = 2 * copy + call
row("MarlCCD image 4096^2 through shared memory (image / 2 memcpy + call)", image, "ms", baseline,
    image / baseline, "<= 1")
row("MarlCCD view frames 1024^2 through GrabView", view, "frames/s", target=">= 50 frames/s")
PY
