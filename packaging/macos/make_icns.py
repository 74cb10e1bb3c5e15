#!/usr/bin/env python3
"""Makes the macOS application icon (.icns) from the project's SVG icon, then reads the file back and checks it.

Each image is rendered with rsvg-convert onto the canvas of a macOS 11 icon (the artwork 824 of 1024 pixels, centred)
and stored as PNG under the element type that macOS looks up for its size, as Apple's iconutil does. Reading back
checks the container, every element's type, PNG header and size, and that each image's pixel data inflates to
exactly its size: a broken icon fails the build instead of showing a blank one in the Finder.

Usage: make_icns.py --rsvg-convert PROGRAM --svg ICON.svg --output ICON.icns
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Element type -> pixels; the @2x types hold the same pixels as the next size up, for Retina screens.
ELEMENTS = [
    ("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256), ("ic09", 512), ("ic10", 1024),
    ("ic11", 32), ("ic12", 64), ("ic13", 256), ("ic14", 512),
]
ARTWORK = 824 / 1024
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def render(rsvg_convert, svg, pixels, folder):
    path = os.path.join(folder, f"{pixels}.png")
    art = pixels * ARTWORK
    margin = (pixels - art) / 2
    subprocess.run([rsvg_convert, "--width", f"{art:g}", "--height", f"{art:g}", "--page-width", str(pixels),
                    "--page-height", str(pixels), "--left", f"{margin:g}", "--top", f"{margin:g}", "--output", path,
                    svg], check=True)
    with open(path, "rb") as file:
        return file.read()


def write_icns(path, images):
    body = b"".join(kind.encode("ascii") + struct.pack(">I", 8 + len(png)) + png for kind, png in images)
    with open(path, "wb") as file:
        file.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def png_pixels(png, kind):
    """The width and height of a PNG image of 8-bit RGBA, after checking that its pixel data is complete."""
    if not png.startswith(PNG_SIGNATURE):
        raise ValueError(f"'{kind}' holds no PNG image")
    offset, header, data = len(PNG_SIGNATURE), None, b""
    while offset < len(png):
        length, chunk = struct.unpack(">I4s", png[offset:offset + 8])
        content = png[offset + 8:offset + 8 + length]
        if len(content) != length or zlib.crc32(chunk + content) != struct.unpack(">I", png[offset + 8 + length:
                                                                                         offset + 12 + length])[0]:
            raise ValueError(f"'{kind}': PNG chunk {chunk!r} is cut short or damaged")
        if chunk == b"IHDR":
            header = struct.unpack(">IIBBBBB", content)
        elif chunk == b"IDAT":
            data += content
        offset += 12 + length
    if header is None:
        raise ValueError(f"'{kind}': PNG image without a header")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"'{kind}': not 8-bit RGBA without interlacing")
    # Each row: one filter byte, then four bytes per pixel.
    if len(zlib.decompress(data)) != height * (1 + 4 * width):
        raise ValueError(f"'{kind}': the pixel data does not match {width}x{height}")
    return width, height


def check_icns(path):
    """Reads the icon file back: the container, then every element against the table above."""
    with open(path, "rb") as file:
        content = file.read()
    if content[:4] != b"icns" or struct.unpack(">I", content[4:8])[0] != len(content):
        raise ValueError(f"{path}: not an icns file of its declared length")
    offset, found = 8, {}
    while offset < len(content):
        kind = content[offset:offset + 4].decode("ascii")
        length = struct.unpack(">I", content[offset + 4:offset + 8])[0]
        if length < 8 or offset + length > len(content):
            raise ValueError(f"{path}: element '{kind}' runs past the end")
        found[kind] = png_pixels(content[offset + 8:offset + length], kind)
        offset += length
    expected = {kind: (pixels, pixels) for kind, pixels in ELEMENTS}
    if found != expected:
        raise ValueError(f"{path}: holds {found}, not {expected}")
    return len(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rsvg-convert", required=True)
    parser.add_argument("--svg", required=True)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        rendered = {pixels: render(arguments.rsvg_convert, arguments.svg, pixels, folder)
                    for pixels in sorted({pixels for _, pixels in ELEMENTS})}
    partial = arguments.output + ".partial"
    write_icns(partial, [(kind, rendered[pixels]) for kind, pixels in ELEMENTS])
    try:
        count = check_icns(partial)
    except ValueError as error:
        os.remove(partial)
        sys.exit(f"make_icns: {error}")
    os.replace(partial, arguments.output)
    print(f"{os.path.basename(arguments.output)}: {count} images, read back")


if __name__ == "__main__":
    main()
