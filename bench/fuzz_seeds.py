#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets: small BMPs of each bit depth and
header kind, an RLE8 bitmap, an icon, a ready start-up logo, an MSDOS.SYS, and a
few DOS path lines.
Usage: fuzz_seeds.py <picture corpus dir> <resolve corpus dir>"""
import os
import struct
import sys


def bmp(bits, w, h, core=False, compression=0, data=None, important=0):
    info = 12 if core else 40
    colours = 1 << bits if bits <= 8 else 0
    entry = 3 if core else 4
    stride = ((w * bits + 31) // 32) * 4
    pixels = data if data is not None else bytes((i * 7) & 0xFF for i in range(stride * h))
    off = 14 + info + colours * entry
    out = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    if core:
        out += struct.pack("<IHHHH", info, w, h, 1, bits)
    else:
        out += struct.pack("<IiiHHIIiiII", info, w, h, 1, bits, compression, len(pixels), 0, 0, 0, important)
    for i in range(colours):
        out += bytes([i & 0xFF, (i * 3) & 0xFF, (i * 5) & 0xFF]) + (b"" if core else b"\0")
    return out + pixels


def ico(w, h):
    xor = bytes(w * h * 4)
    mask = bytes(((w + 31) // 32) * 4 * h)
    body = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0) + xor + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(body), 22) + body


def main():
    pictures, paths = sys.argv[1], sys.argv[2]
    os.makedirs(pictures, exist_ok=True)
    os.makedirs(paths, exist_ok=True)
    seeds = {
        "bmp1": bmp(1, 9, 3), "bmp4": bmp(4, 5, 4), "bmp8": bmp(8, 4, 4), "bmp16": bmp(16, 3, 2),
        "bmp24": bmp(24, 3, 3), "bmp32": bmp(32, 2, 2), "core4": bmp(4, 5, 2, core=True),
        "core24": bmp(24, 2, 2, core=True),
        "rle8": bmp(8, 4, 2, compression=1, data=bytes([4, 1, 0, 0, 2, 2, 2, 3, 0, 1])),
        "rle4": bmp(4, 4, 2, compression=2, data=bytes([4, 0x12, 0, 0, 4, 0x34, 0, 1])),
        "ico16": ico(16, 16),
        # A start-up logo as Windows takes it, with the stock logo's moving entries,
        # and the text MSDOS.SYS of Windows 9x.
        "logo": bmp(8, 320, 400, important=0xEC),
        "msdos": b"[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nBootGUI=1\r\nLogo=0\r\n",
    }
    for name, data in seeds.items():
        with open(os.path.join(pictures, name), "wb") as f:
            f.write(data)
    for i, line in enumerate([
        "c:\\windows\\system", "\\WINDOWS\\LOGOS.SYS", "c:\\..\\..\\etc\\passwd", "c:windows\nsystem\\..\\x",
        "C:\\Program Files\\PLUS!\\new.bmp", "d:\\x", "z:/tmp", "ab\\AB\\ab\n..\\..\\..\\AB", "c:\\win\\logow.sys",
    ]):
        with open(os.path.join(paths, "seed%d" % i), "wb") as f:
            f.write(line.encode())


if __name__ == "__main__":
    main()
