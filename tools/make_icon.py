#!/usr/bin/env python3
"""Draws Pelmora's application icon (a folder with a sorting arrow) and writes
it as an ICO file holding PNG images of several sizes. Run once; the result is
committed as resources/icons/Pelmora.ico."""
import struct, sys, zlib

def png(size, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")

def draw(size):
    px = bytearray(size * size * 4)
    def put(x, y, c):
        if 0 <= x < size and 0 <= y < size:
            i = (y * size + x) * 4
            px[i:i + 4] = bytes(c)
    s = size / 32.0
    body = (244, 180, 52, 255); tab = (222, 150, 30, 255); arrow = (34, 92, 170, 255); edge = (150, 95, 20, 255)
    for y in range(size):
        for x in range(size):
            fx, fy = x / s, y / s
            if 3 <= fx < 14 and 6 <= fy < 10:
                put(x, y, tab)
            if 3 <= fx < 29 and 9 <= fy < 27:
                border = fx < 4 or fx >= 28 or fy < 10 or fy >= 26
                put(x, y, edge if border else body)
            # arrow: shaft and head pointing right, the "sorting" mark
            if 9 <= fx < 19 and 16.5 <= fy < 19.5:
                put(x, y, arrow)
            if 19 <= fx < 24 and abs(fy - 18) <= (24 - fx) * 0.9:
                put(x, y, arrow)
    return px

def main(out):
    sizes = [16, 32, 48, 256]
    images = [png(sz, draw(sz)) for sz in sizes]
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries = b""
    for sz, img in zip(sizes, images):
        dim = 0 if sz == 256 else sz
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(images))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/icons/Pelmora.ico")
