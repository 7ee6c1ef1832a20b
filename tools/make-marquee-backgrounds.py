#!/usr/bin/env python3
"""Draws the four built-in marquee board backgrounds.

They are our own pictures, drawn from code so anyone can rebuild them:
    python3 tools/make-marquee-backgrounds.py resources/marquee_backgrounds
Only the standard library is used (PNG written with zlib).
"""
import math
import os
import random
import struct
import sys
import zlib

W, H = 960, 160


def write_png(path, pixels):
    raw = bytearray()
    for y in range(H):
        raw.append(0)
        raw.extend(pixels[y * W * 3:(y + 1) * W * 3])

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Canvas:
    def __init__(self, colour):
        self.px = bytearray(bytes(colour) * (W * H))

    def set(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            i = (y * W + x) * 3
            self.px[i:i + 3] = bytes(c)

    def get(self, x, y):
        i = (y * W + x) * 3
        return tuple(self.px[i:i + 3])

    def blend(self, x, y, c, a):
        if 0 <= x < W and 0 <= y < H:
            o = self.get(x, y)
            self.set(x, y, tuple(int(o[k] * (1 - a) + c[k] * a) for k in range(3)))

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(H, y1)):
            for x in range(max(0, x0), min(W, x1)):
                self.set(x, y, c)

    def disc(self, cx, cy, r, c, a=1.0):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = math.hypot(x - cx, y - cy)
                if d <= r:
                    self.blend(x, y, c, a * min(1.0, r - d + 0.5))


def circuit(base, trace, pad, seed):
    rnd = random.Random(seed)
    c = Canvas(base)
    # faint texture of the board
    for y in range(H):
        for x in range(W):
            if (x * 7 + y * 13) % 29 == 0:
                c.blend(x, y, trace, 0.08)
    for _ in range(70):
        x, y = rnd.randrange(W), rnd.randrange(H)
        for _ in range(rnd.randint(2, 6)):
            length = rnd.randint(20, 140)
            dx, dy = rnd.choice([(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (1, -1)])
            for _ in range(length):
                c.set(x, y, trace)
                c.set(x + (dy != 0), y + (dx != 0), trace)
                x, y = x + dx, y + dy
                if not (0 <= x < W and 0 <= y < H):
                    break
            c.disc(x, y, 3, pad)
            c.disc(x, y, 1.2, base)
    for _ in range(9):  # chips
        x, y = rnd.randrange(20, W - 80), rnd.randrange(20, H - 50)
        w, h = rnd.randint(40, 80), rnd.randint(22, 36)
        c.rect(x, y, x + w, y + h, (20, 20, 24))
        for k in range(x + 4, x + w - 2, 6):
            c.rect(k, y - 4, k + 3, y, pad)
            c.rect(k, y + h, k + 3, y + h + 4, pad)
    return c


def sunset():
    c = Canvas((0, 0, 0))
    horizon = 96
    for y in range(H):
        t = y / horizon
        sky = (int(60 + 190 * t), int(30 + 90 * t * t), int(90 - 40 * t))
        for x in range(W):
            c.set(x, y, sky if y < horizon else (0, 0, 0))
    c.disc(600, horizon - 8, 22, (255, 200, 110), 0.9)
    ridges = [(0.010, 40, (70, 40, 70)), (0.017, 28, (40, 24, 48))]
    for freq, amp, colour in ridges:
        for x in range(W):
            top = int(horizon - amp * (0.6 + 0.4 * math.sin(x * freq) * math.cos(x * freq * 0.37 + 1)))
            for y in range(top, horizon):
                c.set(x, y, colour)
    for y in range(horizon, H):  # the lake mirrors the sky, darker and rippled
        src = 2 * horizon - y - 1
        for x in range(W):
            sx = min(W - 1, max(0, x + int(2 * math.sin(y * 0.9))))
            r, g, b = c.get(sx, max(0, src))
            c.set(x, y, (int(r * 0.55), int(g * 0.55), int(b * 0.7)))
    return c


def city():
    rnd = random.Random(7)
    c = Canvas((0, 0, 0))
    for y in range(H):
        t = y / H
        for x in range(W):
            c.set(x, y, (int(8 + 20 * t), int(12 + 26 * t), int(40 + 50 * t)))
    for _ in range(120):
        c.set(rnd.randrange(W), rnd.randrange(70), (200, 200, 220))
    c.disc(140, 36, 18, (240, 236, 200))
    c.disc(148, 30, 16, (14, 20, 52), 0.85)
    x = 0
    while x < W:
        w = rnd.randint(24, 60)
        top = rnd.randint(50, 120)
        shade = rnd.randint(10, 22)
        c.rect(x, top, x + w - 2, H, (shade, shade, shade + 8))
        for wy in range(top + 6, H - 4, 9):
            for wx in range(x + 4, x + w - 6, 7):
                if rnd.random() < 0.35:
                    c.rect(wx, wy, wx + 3, wy + 4, (255, 214, 120))
        x += w
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/marquee_backgrounds"
    os.makedirs(out, exist_ok=True)
    pictures = {
        "motherboard_green.png": circuit((10, 48, 22), (40, 150, 70), (190, 170, 90), 1),
        "motherboard_blue.png": circuit((10, 22, 56), (50, 110, 200), (180, 190, 210), 2),
        "mountain_sunset.png": sunset(),
        "city_night.png": city(),
    }
    for name, canvas in pictures.items():
        write_png(os.path.join(out, name), canvas.px)


if __name__ == "__main__":
    main()
