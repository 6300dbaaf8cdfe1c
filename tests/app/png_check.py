#!/usr/bin/env python3
"""Decodes a PNG with Python's own zlib and compares its pixels with raw RGB.

usage: png_check.py IMAGE.png PIXELS.rgb WIDTH HEIGHT

Reads it with the strict reader of tests/png_file.py (signature, the CRC of
every chunk, the IHDR fields, a zlib stream that inflates to exactly one
filter byte plus one row per line), checks that it is 8-bit RGB of the given
size, and that the pixels equal the raw file byte for byte. Exits 0
when everything matches, 1 with a message otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_file import PngError, read_png  # noqa: E402


def fail(message):
    print("png_check: " + message)
    sys.exit(1)


def main():
    png_path, raw_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    raw = open(raw_path, "rb").read()
    try:
        png = read_png(png_path)
    except PngError as e:
        fail(str(e))
    if (png.width, png.height) != (width, height):
        fail("IHDR says %dx%d" % (png.width, png.height))
    if png.rgb != raw:
        fail("pixels differ from the source")
    return 0


if __name__ == "__main__":
    sys.exit(main())
