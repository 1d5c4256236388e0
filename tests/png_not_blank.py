#!/usr/bin/env python3
"""Checks that a PNG picture is not blank: decodes it with the standard library
alone (8-bit greyscale, RGB or RGBA, not interlaced) and requires its size,
several colours, and a share of pixels that differ from the background (the
top left pixel).

    png_not_blank.py PICTURE.png WIDTH
"""
import struct
import sys
import zlib


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def rows(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    header = dict(chunks(data))[b"IHDR"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        sys.exit(f"{path}: a PNG of depth {depth}, colour type {colour}, interlace {interlace} is not read here")
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    stride = width * channels
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            line[i] = (line[i] + [0, left, up, (left + up) // 2, paeth(left, up, up_left)][kind]) & 0xFF
        previous = line
        yield width, [bytes(line[i:i + channels]) for i in range(0, stride, channels)]


def main():
    path, expected_width = sys.argv[1], int(sys.argv[2])
    colours = {}
    width = pixels = 0
    for width, line in rows(path):
        for pixel in line:
            colours[pixel] = colours.get(pixel, 0) + 1
            pixels += 1
    background = max(colours.values())
    drawn = pixels - background
    print(f"{path}: {width} pixels wide, {pixels} pixels, {len(colours)} colours, {100 * drawn / pixels:.1f} % drawn")
    if width != expected_width:
        sys.exit(f"{path}: {width} pixels wide, not {expected_width}")
    if len(colours) < 8 or drawn < pixels // 100:
        sys.exit(f"{path}: blank ({len(colours)} colours, {drawn} pixels off the background)")


main()
