#!/usr/bin/env python3
"""Reads the root window of the X display in $DISPLAY (through libX11, which every X client here has).

x_screen.py shot FILE.png          writes the screen as a PNG file (for zbarimg and for people)
x_screen.py find RRGGBB [MIN [X0 Y0 X1 Y1]]
                                   prints "X Y COUNT": the centre of the largest cluster of pixels of exactly that
                                   colour, with at least MIN of them (default 200), inside the rectangle if given;
                                   status 1 when there is none
x_screen.py reads X0 Y0 X1 Y1 TEXT
                                   status 0 when the rectangle shows TEXT, as tesseract reads it (nine tenths of its
                                   letters alike, case and punctuation aside); else status 1, and what it read
"""
import ctypes
import difflib
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def screen_pixels():
    """(width, height, rows): each row a bytes object of RGB triples."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x_screen.py: cannot open the display")
    screen = x11.XDefaultScreen(display)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height, ALL_PLANES, ZPIXMAP)
    if not image or image.contents.bits_per_pixel != 32:
        sys.exit("x_screen.py: no 32-bit image of the root window")
    stride = image.contents.bytes_per_line
    raw = ctypes.string_at(image.contents.data, stride * height)
    rows = []
    for y in range(height):
        line = raw[y * stride:y * stride + width * 4]
        # Little-endian BGRX, as Xvfb's 24-bit screens give.
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    body = zlib.compress(b"".join(b"\0" + row for row in rows), 6)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", body) + chunk(b"IEND", b""))


def largest_cluster(width, height, rows, colour, minimum, area=None):
    """The centre and size of the largest 8-connected cluster of pixels of exactly `colour`, within `area`."""
    x0, y0, x1, y1 = area or (0, 0, width, height)
    target = bytes.fromhex(colour)
    hits = set()
    for y, row in enumerate(rows[y0:y1], start=y0):
        start = row.find(target, x0 * 3, x1 * 3)
        while start != -1:
            if start % 3 == 0:
                hits.add((start // 3, y))
            start = row.find(target, start + 1, x1 * 3)
    best = []
    while hits:
        stack = [hits.pop()]
        cluster = []
        while stack:
            x, y = stack.pop()
            cluster.append((x, y))
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    if (x + dx, y + dy) in hits:
                        hits.remove((x + dx, y + dy))
                        stack.append((x + dx, y + dy))
        if len(cluster) > len(best):
            best = cluster
    if len(best) < minimum:
        return None
    xs = sorted(x for x, _ in best)
    ys = sorted(y for _, y in best)
    return (xs[0] + xs[-1]) // 2, (ys[0] + ys[-1]) // 2, len(best)


def read_text(rows, area, scale=3):
    """What tesseract reads in `area`, magnified: at the screen's own size it misreads small window text."""
    x0, y0, x1, y1 = area
    magnified = []
    for row in rows[y0:y1]:
        pixels = row[x0 * 3:x1 * 3]
        wide = b"".join(pixels[i:i + 3] * scale for i in range(0, len(pixels), 3))
        magnified.extend([wide] * scale)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "area.png")
        write_png(path, (x1 - x0) * scale, (y1 - y0) * scale, magnified)
        return subprocess.run(["tesseract", path, "-"], capture_output=True, text=True, check=True).stdout


def likeness(read, expected):
    """How alike (0 to 1) the closest stretch of `read` is to `expected`, in words of letters and digits only."""
    def words(text):
        return " ".join(re.findall(r"\w+", text.lower()))
    wanted, seen = words(expected), words(read)
    starts = [0] + [match.end() for match in re.finditer(" ", seen)]
    return max(difflib.SequenceMatcher(None, seen[start:start + len(wanted)], wanted).ratio() for start in starts)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "shot":
        write_png(sys.argv[2], *screen_pixels())
    elif len(sys.argv) in (3, 4, 8) and sys.argv[1] == "find":
        minimum = int(sys.argv[3]) if len(sys.argv) > 3 else 200
        area = tuple(int(value) for value in sys.argv[4:8]) if len(sys.argv) == 8 else None
        found = largest_cluster(*screen_pixels(), sys.argv[2], minimum, area)
        if found is None:
            sys.exit(1)
        print(*found)
    elif len(sys.argv) == 7 and sys.argv[1] == "reads":
        width, height, rows = screen_pixels()
        area = tuple(int(value) for value in sys.argv[2:6])
        read = read_text(rows, (max(area[0], 0), max(area[1], 0), min(area[2], width), min(area[3], height)))
        if likeness(read, sys.argv[6]) < 0.9:
            sys.exit(f"x_screen.py: the area does not show \"{sys.argv[6]}\"; it reads:\n{read}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
