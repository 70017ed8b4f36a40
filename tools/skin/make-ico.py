#!/usr/bin/env python3
"""Assemble a Windows .ico from raw RGBA frames, each at its own colour depth.

ImageMagick writes every frame of an ICO at the same depth, so the frames are
packed here as BMP (DIB) images: header, palette (4 and 8 bit), XOR bitmap and
AND mask, rows bottom-up and padded to four bytes.

usage: make-ico.py OUT.ico BITS:SIZE:FRAME.rgba ...
  BITS is 4, 8 or 32. A 4 or 8 bit frame must already hold no more than
  15 or 255 opaque colours and only fully opaque or fully clear pixels; clear
  pixels get palette entry 0 (black) under a set mask bit.
"""
import struct
import sys


def row_pad(nbytes):
    return (-nbytes) % 4


def and_mask(size, alpha):
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray((size + 7) // 8)
        for x in range(size):
            if alpha[y * size + x] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row + bytes(row_pad(len(row)))
    return bytes(out)


def dib(bits, size, rgba):
    pixels = [tuple(rgba[i:i + 4]) for i in range(0, len(rgba), 4)]
    if len(pixels) != size * size:
        raise SystemExit(f"frame is not {size}x{size}")
    alpha = [p[3] for p in pixels]
    palette = b""
    xor = bytearray()
    if bits == 32:
        for y in reversed(range(size)):
            for r, g, b, a in pixels[y * size:(y + 1) * size]:
                xor += bytes((b, g, r, a))
        colours = 0
    else:
        colours = 1 << bits
        opaque = sorted({p[:3] for p in pixels if p[3] >= 128})
        table = [(0, 0, 0)] + [c for c in opaque if c != (0, 0, 0)]
        if len(table) > colours:
            raise SystemExit(f"{len(table)} colours do not fit in {bits} bits")
        table += [(0, 0, 0)] * (colours - len(table))
        index = {c: i for i, c in reversed(list(enumerate(table)))}
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in table)
        for y in reversed(range(size)):
            idx = [index[p[:3]] if p[3] >= 128 else 0 for p in pixels[y * size:(y + 1) * size]]
            if bits == 8:
                row = bytes(idx)
            else:
                row = bytes((idx[x] << 4) | (idx[x + 1] if x + 1 < size else 0)
                            for x in range(0, size, 2))
            xor += row + bytes(row_pad(len(row)))
    mask = and_mask(size, alpha)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, colours, 0)
    return header + palette + bytes(xor) + mask


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    frames = []
    for arg in argv[2:]:
        bits, size, path = arg.split(":", 2)
        bits, size = int(bits), int(size)
        if bits not in (4, 8, 32):
            raise SystemExit(f"unsupported depth {bits}")
        with open(path, "rb") as f:
            frames.append((bits, size, dib(bits, size, f.read())))
    out = bytearray(struct.pack("<HHH", 0, 1, len(frames)))
    offset = 6 + 16 * len(frames)
    for bits, size, data in frames:
        out += struct.pack("<BBBBHHII", size % 256, size % 256,
                           16 if bits == 4 else 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in frames:
        out += data
    with open(argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv)
