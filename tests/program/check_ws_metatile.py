#!/usr/bin/env python3
"""The widened view's tilemap probes on the metatile test cartridge.

usage: check_ws_metatile.py --program EXE --rom CART --bios BIOS --work DIR

Runs the program windowless with the probes' environment variables naming the
cartridge's routine and state (tests/cart/metatile_test/layout.h and
metatile.ld) and checks:
- the provenance report at the native view (30 columns, none aliased) and at
  a view widened by 64 pixels a side (46 columns, the ring's wrap seen as 14
  aliased columns);
- the sidecar's verify report in active mode (every column of the widened
  span resolved from the cache) and in sync mode (caching, but no answers);
- the widened final frame: with the active sidecar every pixel, margins
  included, shows the world tile at its place (the cartridge colours world
  tile (wx, wy) by wx mod 48 and wy mod 5), while without the sidecar the
  margins show the wrapped map; outside overworld play the margins are black.
Exits 0 when all holds, 1 with a message otherwise.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_file import read_png  # noqa: E402

ROUTINE = "0x08001000"
OVERWORLD = "0x08001400"
MAIN_STATE = "0x03000000"
PLAYER_POS = "0x03000010"
MAP_HEADER_PTR = "0x03000014"
TILEMAP_PTRS = "0x03000018"
CAMERA = "0x03000030"
MARGIN = 64
# Program frames: the cartridge plays the overworld until its frame 200 and
# shows the menu for 60 frames; the program's count runs two ahead.
OVERWORLD_FRAMES = 150
MENU_FRAMES = 230

PROBE_ENV = {
    "CORVANE_WS_PROBE_DRAWMETATILE": ROUTINE,
    "CORVANE_WS_PROBE_FIELDCAMERA": CAMERA,
    "CORVANE_WS_PROBE_GMAIN": MAIN_STATE,
    "CORVANE_WS_PROBE_CB2_OVERWORLD": OVERWORLD,
}
WIDE_ENV = {"CORVANE_WS_WIP": "1", "CORVANE_WIDESCREEN": str(MARGIN)}
SIDECAR_ENV = {
    "CORVANE_WS_SIDECAR": "1",
    "CORVANE_WS_SC_DRAWMETATILE": ROUTINE,
    "CORVANE_WS_SC_TILEMAP_PTRS": TILEMAP_PTRS,
    "CORVANE_WS_SC_MAPHEADER": MAP_HEADER_PTR,
    "CORVANE_WS_SC_GMAIN": MAIN_STATE,
    "CORVANE_WS_SC_CB2_OVERWORLD": OVERWORLD,
    "CORVANE_WS_SC_CURCOORDS": PLAYER_POS,
}


def fail(message):
    print("check_ws_metatile: " + message)
    sys.exit(1)


def run(args, name, frames, extra_env, report_var):
    out = os.path.join(args.work, name)
    for stale in (".png", ".txt"):
        if os.path.exists(out + stale):
            os.remove(out + stale)
    env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_WS")}
    env.update(extra_env)
    env[report_var] = out + ".txt"
    cmd = [args.program, "--rom", args.rom, "--bios", args.bios, "--no-window", "--frames",
           str(frames), "--dump-png", out + ".png", "--save", out + ".sav"]
    result = subprocess.run(cmd, env=env, cwd=args.work, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s run exited %d\n%s\n%s" % (name, result.returncode, result.stdout[-3000:],
                                           result.stderr[-3000:]))
    if not os.path.exists(out + ".txt"):
        fail("%s run wrote no report\n%s\n%s" % (name, result.stdout[-3000:],
                                                 result.stderr[-3000:]))
    png = read_png(out + ".png")
    return open(out + ".txt").read(), (png.width, png.height, png.rgb), result


def expect(name, text, pattern):
    if not re.search(pattern, text, re.M):
        fail("%s: no line matching %r in\n%s" % (name, pattern, text))


def alias_map(report):
    """o -> status of the provenance report's alias map."""
    rows = re.findall(r"^\s*(-?\d+)\s+\d+\s+\(-?\d+,-?\d+\)\s+-?\d+\s+(\S+)", report, re.M)
    return {int(o): status for o, status in rows}


def world_code(rgb):
    """The cartridge's colour k = wx mod 48 + 48 * (wy mod 5), or None."""
    r, g, b = (c >> 3 for c in rgb)
    if b != 16 or (g - 2) % 4 != 0:
        return None
    k = r + 32 * ((g - 2) // 4)
    return k if k < 240 else None


def world_mismatches(picture, columns, anchor):
    """Pixels in `columns` that do not show the world continuing from the
    tile at view column `anchor` of the top row, where its phase is read."""
    width, height, pixels = picture

    def code(x, y):
        at = 3 * (y * width + x)
        return world_code(tuple(pixels[at:at + 3]))

    k0 = code(anchor, 0)
    if k0 is None:
        return len(columns) * height
    # The next column and row where the tile changes give the fine scroll.
    cx = next(d for d in range(1, 9) if code(anchor + d, 0) != k0)
    cy = next(y for y in range(1, 9) if code(anchor, y) != k0)
    fx, fy = (8 - cx) % 8, (8 - cy) % 8
    bad = 0
    for y in range(height):
        wy = k0 // 48 + ((fy + y) >> 3)
        for x in columns:
            wx = k0 % 48 + ((fx + x - anchor) // 8)
            if code(x, y) != wx % 48 + 48 * (wy % 5):
                bad += 1
    return bad


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    # Provenance at the native view: the ring holds all 30 columns.
    report, picture, _ = run(args, "probe_native", OVERWORLD_FRAMES, PROBE_ENV,
                             "CORVANE_WS_PROBE_DUMP")
    expect("probe_native", report, r"^DrawMetatileAt=0x08001000  draws_recorded=[1-9]\d*  extra_px=0$")
    expect("probe_native", report, r"^gMain\.callback2=0x08001401  overworld=YES$")
    expect("probe_native", report, r"^gFieldCamera @0x03000030:( [0-9A-F]{4}){12}$")
    expect("probe_native", report, r"^SUMMARY: span=30 tiles  green=30  alias=0  wrong=0  untracked=0$")
    if sorted(alias_map(report)) != list(range(30)) or "<margin>" in report:
        fail("probe_native: the alias map does not list columns 0..29 without margins")
    if world_mismatches(picture, range(240), 0):
        fail("probe_native: the native picture does not show the world")

    # Provenance widened: the left margin takes the first use of its ring
    # columns, so central 24..29 and the whole right margin are aliases.
    report, _, _ = run(args, "probe_wide", OVERWORLD_FRAMES, {**PROBE_ENV, **WIDE_ENV},
                       "CORVANE_WS_PROBE_DUMP")
    expect("probe_wide", report, r"extra_px=64$")
    expect("probe_wide", report, r"^SUMMARY: span=46 tiles  green=\d+  alias=14  wrong=\d+  untracked=0$")
    expect("probe_wide", report, r"margins\(16 tiles\): seam\(alias\|wrong\|untracked\)=1[56]$")
    statuses = alias_map(report)
    if sorted(statuses) != list(range(-8, 38)):
        fail("probe_wide: the alias map does not list columns -8..37")
    aliased = sorted(o for o, s in statuses.items() if s == "YELLOW(alias)")
    if aliased != list(range(24, 38)):
        fail("probe_wide: aliased columns %s" % aliased)

    # The active sidecar: every column of the span comes from the cache, and
    # the margins continue the world.
    report, picture, result = run(args, "sidecar_active", OVERWORLD_FRAMES,
                                  {**SIDECAR_ENV, **WIDE_ENV, "CORVANE_WS_SC_ACTIVE": "1"},
                                  "CORVANE_WS_SC_DUMP")
    expect("sidecar_active", result.stdout,
           r"^\[ws-sidecar\] armed: DrawMetatileAt=0x08001000 tilemap_ptrs=0x03000018 cache=64x32$")
    expect("sidecar_active", report, r"^draws=[1-9]\d* syncs=0 active_calls=[1-9]\d* cache_filled=\d+/2048 extra_px=64$")
    expect("sidecar_active", report, r"^provider_calls=[1-9]\d* provider_hits=[1-9]\d* pillarbox=0$")
    expect("sidecar_active", report, r"^world_origin\(center-sample\)=\(-?\d+,-?\d+\)  == scan$")
    expect("sidecar_active", report,
           r"^SUMMARY: span=46  resolved_from_cache=46  world_tiles_consecutive\(no-alias\)=YES$")
    width = picture[0]
    if width != 240 + 2 * MARGIN:
        fail("sidecar_active: the frame is %d pixels wide" % width)
    bad = world_mismatches(picture, range(width), MARGIN)
    if bad:
        fail("sidecar_active: %d pixels do not show the world at their place" % bad)

    # Without the sidecar the widened margins repeat the wrapped ring.
    _, picture, _ = run(args, "wide_without_sidecar", OVERWORLD_FRAMES, {**PROBE_ENV, **WIDE_ENV},
                        "CORVANE_WS_PROBE_DUMP")
    if world_mismatches(picture, range(MARGIN, MARGIN + 240), MARGIN):
        fail("wide_without_sidecar: the native columns do not show the world")
    if not world_mismatches(picture, list(range(MARGIN)) + list(range(MARGIN + 240, width)),
                            MARGIN):
        fail("wide_without_sidecar: the margins show the world; the check cannot see the seam")

    # In the menu the active fill blanks the margins and draws nothing.
    report, picture, _ = run(args, "sidecar_menu", MENU_FRAMES,
                             {**SIDECAR_ENV, **WIDE_ENV, "CORVANE_WS_SC_ACTIVE": "1"},
                             "CORVANE_WS_SC_DUMP")
    expect("sidecar_menu", report, r"pillarbox=1$")
    _, height, pixels = picture
    margins = [x for x in range(width) if x < MARGIN or x >= MARGIN + 240]
    if any(pixels[3 * (y * width + x):3 * (y * width + x) + 3] != b"\0\0\0"
           for y in range(height) for x in margins):
        fail("sidecar_menu: the margins are not black outside overworld play")
    if world_mismatches(picture, range(MARGIN, MARGIN + 240), MARGIN):
        fail("sidecar_menu: the native columns do not show the world")

    # Sync mode: the cache follows the game's drawing, nothing is drawn in
    # shadow and the provider, without a camera, answers nothing.
    report, _, _ = run(args, "sidecar_sync", OVERWORLD_FRAMES, {**SIDECAR_ENV, **WIDE_ENV},
                       "CORVANE_WS_SC_DUMP")
    expect("sidecar_sync", report, r"^draws=[1-9]\d* syncs=[1-9]\d* active_calls=0 ")
    expect("sidecar_sync", report, r"^provider_calls=[1-9]\d* provider_hits=0 pillarbox=0$")
    expect("sidecar_sync", report, r"^   0  \(-?\d+,-?\d+\)  YES  0x[0-9A-F]{4}$")
    print("check_ws_metatile: probe and sidecar reports and widened frames hold")


if __name__ == "__main__":
    main()
