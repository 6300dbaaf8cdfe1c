#!/usr/bin/env python3
"""Builds the program for outside images as a user would, and runs it.

usage: check_own_image_build.py --source DIR --work DIR --cartfix EXE
                                --cart GBA --bios BIN --expected PNG
                                [--jobs N]

Pads the cartridge to 16 MiB (with the build's own padding tool), configures
a Release build of the source tree for that cartridge and BIOS in DIR/build
with the tests off and nothing else set (so warnings are not errors, as in
any user's build), builds the program, and runs it through
check_conformance.py: 300 frames windowless on the translated code, booting
through the BIOS, against the expected picture. Exits 0 when every step
succeeds.
"""
import argparse
import os
import subprocess
import sys


def step(what, cmd, **kwargs):
    print("check_own_image_build: " + what, flush=True)
    result = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print("check_own_image_build: %s failed (exit %d)\n%s\n%s" % (
            what, result.returncode, result.stdout[-6000:], result.stderr[-6000:]))
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cartfix", required=True)
    parser.add_argument("--cart", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    build = os.path.join(work, "build")
    os.makedirs(work, exist_ok=True)
    cart = os.path.join(work, os.path.basename(args.cart))

    step("padding " + args.cart, [args.cartfix, "--pad-only", args.cart, cart])
    step("configuring a Release build for it",
         ["cmake", "-S", args.source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
          "-DCORVANE_CART_IMAGE=" + cart, "-DCORVANE_BIOS_IMAGE=" + os.path.abspath(args.bios),
          "-DCORVANE_BUILD_TESTS=OFF", "-DCORVANE_BUILD_BENCHMARKS=OFF"])
    step("building the program", ["cmake", "--build", build, "-j", str(args.jobs), "--target", "corvane"])
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_conformance.py")
    step("running it", [sys.executable, checker, "--program", os.path.join(build, "corvane"),
                        "--rom", cart, "--bios", args.bios, "--frames", "300",
                        "--expected", args.expected, "--work", os.path.join(work, "run")])
    print("check_own_image_build: the Release program for %s draws its picture" %
          os.path.basename(args.cart))


if __name__ == "__main__":
    main()
