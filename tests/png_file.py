"""Reads and writes PNG files with nothing but Python's own zlib, for tests.

The reader is independent of the program's writer and strict: signature,
every chunk's CRC, IHDR first and IEND last, one zlib stream that ends where
the data ends, and exactly one filter byte plus one row per line. It takes
8-bit RGB without interlace and rows without a filter: what our program
writes, and what the pictures the conformance tests compare with hold.
"""
import struct
import zlib


class PngError(Exception):
    pass


class Png:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PngError("%s: bad PNG signature" % path)
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise PngError("%s: CRC mismatch in chunk %r" % (path, kind))
        chunks.append((kind, body))
        at += 12 + length
    kinds = [k for k, _ in chunks]
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        raise PngError("%s: chunk order %r" % (path, kinds))
    width, height, depth, colour, compression, filt, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, compression, filt, interlace) != (8, 2, 0, 0, 0):
        raise PngError("%s: not 8-bit RGB without interlace" % path)
    inflate = zlib.decompressobj()
    scanlines = inflate.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    scanlines += inflate.flush()
    if inflate.unused_data or not inflate.eof:
        raise PngError("%s: the zlib stream does not end where the data ends" % path)
    stride = width * 3
    if len(scanlines) != height * (stride + 1):
        raise PngError("%s: %d bytes of image data for %dx%d" % (path, len(scanlines), width, height))
    rgb = bytearray()
    for y in range(height):
        row = scanlines[y * (stride + 1):(y + 1) * (stride + 1)]
        if row[0] != 0:
            raise PngError("%s: row %d uses filter %d" % (path, y, row[0]))
        rgb += row[1:]
    return Png(width, height, bytes(rgb))


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
