#!/usr/bin/env python3
"""Host instructions per frame of the speed cartridges, counted by callgrind.

usage: frame_cost.py [--build DIR] [--frames A B] [--jobs N] [--keep DIR]
                     [--backend static|interp ...] [CART ...]

Runs each cartridge's windowless program (tests/program's corvane_prog_CART
on its own cartridge and the open BIOS) under callgrind for A and for B
frames, on the static back end and with CORVANE_FORCE_INTERP=1, and prints
(I(B) - I(A)) / (B - A): the host instructions of one frame with the
start-up, the boot and the cartridge's set-up taken out. Wall time on a
shared machine wanders; these counts do not. Then the ratios the speed
targets are about: every waiting pattern's frame against the VBlankIntrWait
frame, the interpreter against the static back end on the CPU-bound
cartridge, and the HBlank handler in IWRAM against the same one in ROM.

CART names a cartridge without its c_bench_ prefix (default: all of them).
--keep DIR keeps the callgrind files of the B-frame runs there, named
CART.BACKEND.callgrind, for callgrind_annotate. Exits 1 when a run fails.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

CARTS = ["intr_wait", "idle", "vcount_spin", "hblank_iwram", "hblank_rom", "cpu_bound"]
BACKENDS = {"static": {}, "interp": {"CORVANE_FORCE_INTERP": "1"}}
# The waits whose frames should cost what the VBlankIntrWait frame costs.
WAITS = ["idle", "vcount_spin"]


def fail(message):
    print("frame_cost: " + message, file=sys.stderr)
    sys.exit(1)


def callgrind_total(path):
    """The instruction count of a callgrind output file (its totals line)."""
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    fail("%s has no totals line" % path)


def run_counted(build, cart, backend, frames, out_dir):
    """Host instructions of one windowless run of `frames` frames."""
    program = os.path.join(build, "tests", "program", "corvane_prog_c_bench_" + cart)
    rom = os.path.join(build, "guest", "c_bench_%s.gba" % cart)
    bios = os.path.join(build, "guest", "open_bios.bin")
    for path in (program, rom, bios):
        if not os.path.exists(path):
            fail("%s is missing: build the program and its cartridge first" % path)
    out = os.path.join(out_dir, "%s.%s.%d.callgrind" % (cart, backend, frames))
    env = dict(os.environ)
    env.pop("CORVANE_FORCE_INTERP", None)
    env.update(BACKENDS[backend])
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program, "--rom", rom,
           "--bios", bios, "--no-window", "--quiet", "--frames", str(frames),
           "--save", os.path.join(out_dir, "%s.%s.%d.sav" % (cart, backend, frames))]
    result = subprocess.run(cmd, env=env, cwd=out_dir, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True)
    if result.returncode != 0:
        fail("%s on %s, %d frames, exited %d\n%s" % (cart, backend, frames, result.returncode,
                                                    result.stderr[-2000:]))
    return callgrind_total(out), out


def measure(build, cart, backend, frames_a, frames_b, out_dir, keep):
    total_a, _ = run_counted(build, cart, backend, frames_a, out_dir)
    total_b, out_b = run_counted(build, cart, backend, frames_b, out_dir)
    per_frame = (total_b - total_a) / (frames_b - frames_a)
    if keep:
        os.replace(out_b, os.path.join(keep, "%s.%s.callgrind" % (cart, backend)))
    return per_frame, total_a - per_frame * frames_a


def ratio_line(name, numerator, denominator, target):
    if numerator is None or denominator is None:
        return
    print("%-40s %8.2f   (target %s)" % (name, numerator / denominator, target))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                        "build"))
    parser.add_argument("--frames", nargs=2, type=int, default=[60, 180], metavar=("A", "B"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep")
    parser.add_argument("--backend", action="append", choices=sorted(BACKENDS))
    parser.add_argument("carts", nargs="*")
    args = parser.parse_args()
    frames_a, frames_b = args.frames
    if not 0 < frames_a < frames_b:
        fail("--frames needs 0 < A < B")
    carts = args.carts or CARTS
    for cart in carts:
        if cart not in CARTS:
            fail("no speed cartridge named %s (one of %s)" % (cart, ", ".join(CARTS)))
    backends = args.backend or ["static", "interp"]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="frame_cost.") as out_dir:
        jobs = [(cart, backend) for cart in carts for backend in backends]
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {job: pool.submit(measure, args.build, job[0], job[1], frames_a, frames_b, out_dir,
                                        args.keep) for job in jobs}
            results = {job: f.result() for job, f in futures.items()}

    print("%-14s %-7s %18s %18s" % ("cartridge", "backend", "host insns/frame", "start-up insns"))
    for cart, backend in jobs:
        per_frame, start_up = results[(cart, backend)]
        print("%-14s %-7s %18.0f %18.0f" % (cart, backend, per_frame, start_up))
    print()

    def cost(cart, backend):
        found = results.get((cart, backend))
        return found[0] if found else None

    for backend in backends:
        for cart in WAITS:
            ratio_line("%s / intr_wait, %s" % (cart, backend), cost(cart, backend), cost("intr_wait", backend),
                       "<= 1.2")
        ratio_line("hblank_iwram / hblank_rom, %s" % backend, cost("hblank_iwram", backend),
                   cost("hblank_rom", backend), "<= 2")
    ratio_line("cpu_bound interp / static", cost("cpu_bound", "interp"), cost("cpu_bound", "static"), ">= 5")


if __name__ == "__main__":
    main()
