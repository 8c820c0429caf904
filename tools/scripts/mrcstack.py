"""Synthetic 8-bit frame stacks as the camera server writes them, a NumPy conversion to float, and a check of
converted stacks and extracted gain maps against NumPy's frames times gain."""
import sys

import numpy as np


def make_stack(path, nx, ny, nz, seed=1):
    """Mode-5 stack whose extended header is exactly its float32 gain map."""
    rng = np.random.default_rng(seed)
    header = np.zeros(256, dtype="<i4")
    header[0:4] = (nx, ny, nz, 5)
    header[23] = nx * ny * 4  # nsymbt
    header.view("<f4")[13:16] = 90.0  # cell angles
    header[16:19] = (1, 2, 3)
    gain = rng.uniform(0.5, 1.5, nx * ny).astype("<f4")
    with open(path, "wb") as f:
        f.write(header.tobytes())
        f.write(gain.tobytes())
        for _ in range(nz):
            f.write(rng.integers(0, 256, nx * ny, dtype=np.uint8).tobytes())


def fields(path):
    """nx, ny, nz, mode and nsymbt of an MRC header."""
    words = np.fromfile(path, dtype="<i4", count=24)
    return tuple(int(words[i]) for i in (0, 1, 2, 3, 23))


def convert(src, dst, apply_gain=True):
    """Frame by frame: float32 counts times the gain map; the map is dropped from the extended header."""
    header = bytearray(open(src, "rb").read(1024))
    words = np.frombuffer(bytes(header), dtype="<i4")
    nx, ny, nz, mode, nsymbt = int(words[0]), int(words[1]), int(words[2]), int(words[3]), int(words[23])
    assert mode == 5, "the reference converts 8-bit stacks only"
    pixels = nx * ny
    gain_bytes = pixels * 4
    data = np.memmap(src, dtype=np.uint8, mode="r")
    kept = nsymbt - gain_bytes if nsymbt >= gain_bytes else nsymbt
    gain = None
    if apply_gain and nsymbt >= gain_bytes:
        gain = np.frombuffer(data[1024 + kept:1024 + nsymbt].tobytes(), dtype="<f4")
    header[12:16] = np.int32(2).tobytes()
    header[92:96] = np.int32(kept).tobytes()
    frame = np.empty(pixels, dtype=np.float32)
    with open(dst, "wb") as f:
        f.write(header)
        f.write(data[1024:1024 + kept].tobytes())
        for z in range(nz):
            start = 1024 + nsymbt + z * pixels
            counts = data[start:start + pixels]
            if gain is None:
                frame[:] = counts
            else:
                np.multiply(counts, gain, out=frame)
            frame.tofile(f)


def describe(path):
    """One line on an MRC file: sizes, mode, extended header, and the range of its first section."""
    nx, ny, nz, mode, nsymbt = fields(path)
    dtype = {0: "i1", 1: "<i2", 2: "<f4", 5: "u1", 6: "<u2"}[mode]
    first = np.fromfile(path, dtype=dtype, count=nx * ny, offset=1024 + nsymbt) if nz else np.zeros(1)
    print(f"  {path}: {nx} x {ny} x {nz}, mode {mode}, extended header {nsymbt} bytes, "
          f"first section {first.min():.3f} .. {first.max():.3f}")


def check(stack, converted, gain_file):
    """Whether converted holds every frame of the 8-bit stack times its gain map, bit for bit, as float frames,
    and gain_file that map as its one section; says what differs."""
    nx, ny, nz, mode, nsymbt = fields(stack)
    pixels = nx * ny
    if mode != 5 or nz <= 0 or pixels <= 0 or nsymbt < pixels * 4:
        print(f"{stack}: not an 8-bit stack with frames and a gain map")
        return False
    data = np.fromfile(stack, dtype=np.uint8)
    gain = data[1024 + nsymbt - pixels * 4:1024 + nsymbt].view("<f4")
    frames = data[1024 + nsymbt:1024 + nsymbt + nz * pixels].reshape(nz, pixels)
    expected = frames.astype(np.float32) * gain
    for path, want, count in ((converted, expected, nz), (gain_file, gain, 1)):
        got_fields = fields(path)
        if got_fields[:4] != (nx, ny, count, 2):
            print(f"{path}: {got_fields[:4]} instead of {(nx, ny, count, 2)}")
            return False
        got = np.fromfile(path, dtype="<f4", offset=1024 + got_fields[4], count=count * pixels)
        if got.size != want.size or not np.array_equal(got.view("<u4"), want.reshape(-1).view("<u4")):
            print(f"{path}: its values differ from NumPy's")
            return False
    return True


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "describe":
        for name in sys.argv[2:]:
            describe(name)
    elif command == "make":
        make_stack(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif command == "convert":
        convert(sys.argv[2], sys.argv[3], len(sys.argv) < 5 or sys.argv[4] != "0")
    elif command == "check" and len(sys.argv) == 5:
        sys.exit(0 if check(sys.argv[2], sys.argv[3], sys.argv[4]) else 1)
    else:
        sys.exit("usage: mrcstack.py make OUT nx ny nz | convert IN OUT [0|1] | check STACK CONVERTED GAIN | "
                 "describe FILE...")
