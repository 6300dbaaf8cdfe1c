#!/usr/bin/env python3
"""Runs a program windowless and compares its last frame with a picture.

usage: check_conformance.py --program EXE --rom CART --bios BIOS --frames N
                            --expected PNG --work DIR [--interp]
                            [--skip-intro | --bios-hle]

The program runs N frames from power-on (on the interpreter back end with
--interp; through the BIOS intro unless --skip-intro, or --bios-hle, which
skips it too and answers the BIOS's calls natively) and writes its last
frame as PNG. That frame must equal the expected picture pixel for pixel
once every colour channel is reduced to 5 bits: the console has 5 bits per
channel, and programs widen them to 8 in different ways (a value the
picture's emulator computed in 8 bits, off the 5-bit grid, allows the two
5-bit values beside it: see channel_matches). On a difference the
frame stays in DIR beside a picture of the differing pixels (diff.png, in
red over the dimmed frame). Exits 0 when the pictures match, 1 otherwise.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_file import PngError, read_png, write_png  # noqa: E402


def fail(message):
    print("check_conformance: " + message)
    sys.exit(1)


# The 8-bit values the pictures' emulator widens the console's 5-bit
# channels to.
ON_GRID = frozenset((v << 3) | (v >> 2) for v in range(32))


def channel_matches(got, want):
    """Whether a channel of our frame shows what the picture's does. Our
    channels and the picture's agree in their top 5 bits, except where the
    picture holds a value no 5-bit channel widens to: its emulator darkened
    (or brightened) that colour in 8 bits, where the console works in 5 and
    rounds each channel (the picture unit's colour effects). Such a channel
    matches either 5-bit value next to the picture's."""
    if (got >> 3) == (want >> 3):
        return True
    if want in ON_GRID:
        return False
    return abs((got >> 3) * 255 / 31 - want) < 255 / 31


def differing_pixels(actual, expected):
    """Indices of the pixels whose colour differs (see channel_matches)."""
    return [i // 3 for i in range(0, len(actual), 3)
            if not all(channel_matches(actual[i + c], expected[i + c]) for c in range(3))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--interp", action="store_true")
    start = parser.add_mutually_exclusive_group()
    start.add_argument("--skip-intro", action="store_true")
    start.add_argument("--bios-hle", action="store_true")
    args = parser.parse_args()
    # The program runs inside the work folder.
    for name in ("program", "rom", "bios", "expected", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    frame = os.path.join(args.work, "frame.png")
    diff = os.path.join(args.work, "diff.png")
    for stale in (frame, diff):
        if os.path.exists(stale):
            os.remove(stale)

    cmd = [args.program, "--rom", args.rom, "--bios", args.bios, "--no-window", "--frames", str(args.frames), "--dump-png", frame,
           "--save", os.path.join(args.work, "run.sav")]
    if args.bios_hle:
        cmd.append("--bios-hle")
    else:
        cmd.append("--bios-skip-intro" if args.skip_intro else "--no-bios-skip-intro")
    env = dict(os.environ)
    env.pop("CORVANE_FORCE_INTERP", None)
    if args.interp:
        env["CORVANE_FORCE_INTERP"] = "1"
    result = subprocess.run(cmd, env=env, cwd=args.work, capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(frame):
        fail("the run exited %d without its frame\n%s\n%s" % (
            result.returncode, result.stdout[-3000:], result.stderr[-3000:]))

    got = read_png(frame)
    want = read_png(args.expected)
    if (got.width, got.height) != (want.width, want.height):
        fail("frame is %dx%d, the expected picture %dx%d" % (got.width, got.height, want.width, want.height))
    width, height, actual, expected = got.width, got.height, got.rgb, want.rgb
    bad = differing_pixels(actual, expected)
    if not bad:
        print("check_conformance: frame %d matches %s" % (args.frames, os.path.basename(args.expected)))
        return
    marked = bytearray(b // 2 for b in actual)
    for p in bad:
        marked[p * 3:p * 3 + 3] = b"\xff\x00\x00"
    write_png(diff, width, height, bytes(marked))
    xs = [p % width for p in bad]
    ys = [p // width for p in bad]
    first = bad[0]
    fail("%d of %d pixels differ, within x %d-%d, y %d-%d; first at (%d, %d): got #%s, expected #%s\n"
         "frame: %s\ndifferences: %s" % (
             len(bad), width * height, min(xs), max(xs), min(ys), max(ys), first % width,
             first // width, actual[first * 3:first * 3 + 3].hex(),
             expected[first * 3:first * 3 + 3].hex(), frame, diff))


if __name__ == "__main__":
    try:
        main()
    except PngError as e:
        fail(str(e))
