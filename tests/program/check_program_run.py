#!/usr/bin/env python3
"""Runs the program windowless on both back ends and compares what they leave.

usage: check_program_run.py --program EXE --rom CART --bios BIOS --frames N
                            --work DIR [--verdict] [--no-bios-bridge]
                            -- [program arguments]

The program runs twice for N frames with idle-loop elision off (on for the
static run with --elided): on its static back end and with
CORVANE_FORCE_INTERP=1. Both runs write the final
frame as PNG and BMP and dump internal work RAM. The PNG files and the RAM
dumps must be identical; the PNG must decode with zlib to exactly the BMP's
pixels; with --verdict the cartridge's verdict word in RAM must say that
every check passed; with --no-bios-bridge the static run's coverage report
must name no BIOS address that ran on the interpreter. Exits 0 when all
holds, 1 with a message otherwise.
"""
import argparse
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_file import PngError, read_png  # noqa: E402

VERDICT_OFFSET = 0x7E00
VERDICT_MAGIC = 0x54445256
BIOS_END = 0x4000


def fail(message):
    print("check_program_run: " + message)
    sys.exit(1)


def decode_bmp(path):
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        fail("%s: not a BMP" % path)
    (offset,) = struct.unpack("<I", data[10:14])
    width, height = struct.unpack("<ii", data[18:26])
    (bits,) = struct.unpack("<H", data[28:30])
    if bits != 24:
        fail("%s: %d bits per pixel" % (path, bits))
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src_y = abs(height) - 1 - y if height > 0 else y
        row = data[offset + src_y * stride:offset + src_y * stride + width * 3]
        rows.append(bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i])))
    return width, abs(height), b"".join(rows)


def bios_bridge_entries(coverage_path):
    """The BIOS addresses at which the run's translated code found no row."""
    try:
        report = json.load(open(coverage_path))
    except (OSError, ValueError) as error:
        fail("cannot read the coverage report %s: %s" % (coverage_path, error))
    return [m for m in report.get("misses", []) if int(m["pc"], 16) < BIOS_END]


def run(args, name, extra_env):
    out = os.path.join(args.work, name)
    env = dict(os.environ)
    env["CORVANE_IDLE_ELISION"] = "0"
    env.update(extra_env)
    env["CORVANE_IWRAM_DUMP"] = out + ".iwram"
    env["CORVANE_COVERAGE_JSON"] = out + ".coverage.json"
    env["CORVANE_MISS_FRAG"] = out + ".misses.toml.frag"
    cmd = [args.program, "--rom", args.rom, "--bios", args.bios, "--no-window", "--frames",
           str(args.frames), "--dump-png", out + ".png", "--dump-bmp", out + ".bmp",
           "--save", out + ".sav"] + args.rest
    for stale in (".png", ".bmp", ".iwram", ".sav", ".coverage.json"):
        if os.path.exists(out + stale):
            os.remove(out + stale)
    result = subprocess.run(cmd, env=env, cwd=args.work, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s run exited %d\n%s\n%s" % (name, result.returncode, result.stdout[-3000:],
                                           result.stderr[-3000:]))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--verdict", action="store_true")
    parser.add_argument("--no-bios-bridge", action="store_true")
    parser.add_argument("--elided", action="store_true")
    parser.add_argument("rest", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # Idle-loop elision skips whole passes of a waiting loop: with it on, the
    # static run must still end exactly where the interpreter does.
    static = run(args, "static", {"CORVANE_IDLE_ELISION": "1"} if args.elided else {})
    interp = run(args, "interp", {"CORVANE_FORCE_INTERP": "1"})
    if open(static + ".png", "rb").read() != open(interp + ".png", "rb").read():
        fail("the two back ends wrote different PNG files")
    ram_s = open(static + ".iwram", "rb").read()
    ram_i = open(interp + ".iwram", "rb").read()
    if ram_s != ram_i:
        first = next(i for i in range(len(ram_s)) if ram_s[i] != ram_i[i])
        fail("internal work RAM differs first at 0x%08X" % (0x03000000 + first))
    png = read_png(static + ".png")
    bmp = decode_bmp(static + ".bmp")
    if (png.width, png.height, png.rgb) != bmp:
        fail("the PNG does not decode to the BMP's pixels")
    if args.verdict:
        verdict, magic = struct.unpack("<II", ram_s[VERDICT_OFFSET:VERDICT_OFFSET + 8])
        if magic != VERDICT_MAGIC:
            fail("the cartridge left no verdict")
        if verdict != 0:
            fail("the cartridge's check %d failed" % verdict)
    if args.no_bios_bridge:
        entries = bios_bridge_entries(static + ".coverage.json")
        if entries:
            fail("the static run bridged %d BIOS address(es): %s" % (
                len(entries), ", ".join("%s (%s, %d instructions)" % (m["pc"], m["mode"], m["bridged"])
                                        for m in entries[:8])))
    print("check_program_run: both back ends agree (%dx%d)" % (png.width, png.height))


if __name__ == "__main__":
    try:
        main()
    except PngError as e:
        fail(str(e))
