#!/usr/bin/env python3
"""Writes a float32 MRC image of white noise filtered by an astigmatic CTF of known defocus.

    ctfimage.py OUT.mrc SIZE PIXEL_A DF1_A DF2_A ANGLE_DEG [KV CS_MM W]

The angle is the direction of Df1 from the x axis towards increasing row index.
"""
import struct
import sys

import numpy as np


def ctf_image(size, pixel, df1, df2, angle, kv, cs_mm, w, seed=7):
    volts = kv * 1000.0
    wavelength = 12.26 / np.sqrt(volts + 0.9785e-6 * volts * volts)
    cs = cs_mm * 1e7
    gy = np.fft.fftfreq(size, d=pixel)[:, None]
    gx = np.fft.fftfreq(size, d=pixel)[None, :]
    g2 = gx * gx + gy * gy
    theta = np.arctan2(gy, gx)
    defocus = 0.5 * (df1 + df2 + (df1 - df2) * np.cos(2.0 * (theta - np.radians(angle))))
    chi = np.pi * wavelength * g2 * (defocus - 0.5 * cs * wavelength * wavelength * g2)
    ctf = -(np.sqrt(1.0 - w * w) * np.sin(chi) + w * np.cos(chi))
    envelope = np.exp(-20.0 * g2)
    rng = np.random.default_rng(seed)
    spectrum = np.fft.fft2(rng.standard_normal((size, size))) * ctf * envelope
    image = np.real(np.fft.ifft2(spectrum))
    image = 100.0 + 10.0 * image / image.std() + rng.standard_normal((size, size))
    return image.astype("<f4")


def write_mrc(path, image):
    ny, nx = image.shape
    header = bytearray(1024)
    struct.pack_into("<4i", header, 0, nx, ny, 1, 2)
    struct.pack_into("<3i", header, 28, nx, ny, 1)
    struct.pack_into("<3f", header, 52, 90.0, 90.0, 90.0)
    struct.pack_into("<3i", header, 64, 1, 2, 3)
    struct.pack_into("<3f", header, 76, float(image.min()), float(image.max()), float(image.mean()))
    with open(path, "wb") as out:
        out.write(header)
        out.write(image.tobytes())


def main(argv):
    if len(argv) not in (7, 10):
        sys.exit(__doc__)
    size = int(argv[2])
    numbers = [float(a) for a in argv[3:]]
    kv, cs, w = numbers[4:7] if len(numbers) == 7 else (200.0, 2.12, 0.07)
    write_mrc(argv[1], ctf_image(size, numbers[0], numbers[1], numbers[2], numbers[3], kv, cs, w))


if __name__ == "__main__":
    main(sys.argv)
