#!/usr/bin/env python3
"""Decodes a PNG with Python's own zlib and compares its pixels with raw RGB.

usage: png_check.py IMAGE.png PIXELS.rgb WIDTH HEIGHT

Checks the signature, the CRC of every chunk, the IHDR fields (8-bit RGB, no
interlace), that the zlib stream inflates to exactly one filter byte plus one
row per line, and that the pixels equal the raw file byte for byte. Exits 0
when everything matches, 1 with a message otherwise.
"""
import struct
import sys
import zlib


def fail(message):
    print("png_check: " + message)
    sys.exit(1)


def main():
    png_path, raw_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = open(png_path, "rb").read()
    raw = open(raw_path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    at = 8
    chunks = []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("CRC mismatch in chunk %r" % kind)
        chunks.append((kind, body))
        at += 12 + length
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        fail("chunk order %r" % kinds)
    w, h, depth, colour, compression, filt, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (w, h, depth, colour, compression, filt, interlace) != (width, height, 8, 2, 0, 0, 0):
        fail("IHDR %r" % ((w, h, depth, colour, compression, filt, interlace),))
    stream = b"".join(body for kind, body in chunks if kind == b"IDAT")
    inflate = zlib.decompressobj()
    scanlines = inflate.decompress(stream) + inflate.flush()
    if inflate.unused_data or not inflate.eof:
        fail("zlib stream does not end where the data ends")
    stride = width * 3
    if len(scanlines) != height * (stride + 1):
        fail("inflated %d bytes, expected %d" % (len(scanlines), height * (stride + 1)))
    pixels = bytearray()
    for y in range(height):
        row = scanlines[y * (stride + 1):(y + 1) * (stride + 1)]
        if row[0] != 0:
            fail("row %d uses filter %d" % (y, row[0]))
        pixels += row[1:]
    if bytes(pixels) != raw:
        fail("pixels differ from the source")
    return 0


if __name__ == "__main__":
    sys.exit(main())
