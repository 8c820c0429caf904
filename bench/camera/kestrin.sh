#!/usr/bin/env bash
# KestrinGatanK2 with the camera plug-in in the camera host: a 4096 x 4096 float EM image through the camera
# client against the raw loopback ceiling (the faster of two raw copies of the same 64 MiB) and against the
# bound that the server's shape sets (the image copied whole into a shared mapping, then sent from there, with
# nothing else inside), TV frames per second, and a 40-frame 3838 x 3710 8-bit stack written asynchronously by
# the server's stack writer against dd writing the same bytes (and the same stack through the program and the
# camera host, whose making of the frames it includes), and a TV frame and a 512 x 512 EM image (10 ms) while 16
# idle and 16 dribbling connections are open to the port. The runs of each program are interleaved at random and
# each is judged by its best repetition (noise only slows a run down).
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$ROOT/bench/support/figures.py" gbench "${RUNS:-5}" \
        "$BUILD/bench/camera/kestrin_bench" "$BUILD/bench/camera/kestrin_stack_bench" <<'PY'
camera_server_em_image(runs, "KestrinGatanK2", "BM_EmImageThroughKestrin", "BM_EmImageThroughBareCopyThenSend")
tv = runs.per_second("BM_TvFramesThroughKestrin")
writer = runs.ms("BM_StackWriterFromMemory")
dd = runs.ms("BM_SameBytesWithDd")
stack = runs.ms("BM_EightBitStackThroughKestrin")
held_tv = runs.ms("BM_TvFrameAmongHeldConnections")
held_em = runs.ms("BM_EmImageAmongHeldConnections")
print(f"TV frames (1024x1024 view, 512x512 reply):         {tv:8.1f} frames/s  (target >= 25)")
print(f"40-frame 3838x3710 8-bit stack, writer thread:     {writer:8.2f} ms")
print(f"dd writing the same bytes in the same writes:      {dd:8.2f} ms")
print(f"ratio stack writer / dd:                           {writer / dd:8.2f}  (target <= 1.3)")
print(f"the same stack from the host, request to notice:   {stack:8.2f} ms  ({stack / dd:.1f} x dd)")
print(f"TV frame among 16 idle + 16 dribbling connections:  {held_tv:8.2f} ms  (target <= 2000)")
print(f"512x512 EM image (10 ms) among the same:            {held_em:8.2f} ms  (target <= 5010)")
row("KestrinGatanK2 TV frames, 1024^2 view to 512^2", tv, "frames/s", target=">= 25 frames/s")
row("KestrinGatanK2 8-bit stack writer, 40 frames (writer / dd)", writer, "ms", dd, writer / dd, "<= 1.3")
row("KestrinGatanK2 8-bit stack from the host (stack / dd)", stack, "ms", dd, stack / dd)
row("KestrinGatanK2 TV frame among 16 idle + 16 dribbling connections", held_tv, "ms", target="<= 2000 ms")
row("KestrinGatanK2 EM image 512^2, 10 ms, among 16 idle + 16 dribbling", held_em, "ms", target="<= 5010 ms")
PY
