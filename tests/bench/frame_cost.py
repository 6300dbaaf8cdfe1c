#!/usr/bin/env python3
"""Host instructions per frame of the speed cartridges, counted by callgrind.

usage: frame_cost.py [--build DIR] [--frames A B] [--jobs N] [--keep DIR]
                     [--top N] [--backend static|interp ...] [CART ...]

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
CART.BACKEND.callgrind, for callgrind_annotate. --top N also prints, for each
run, the N functions and the N source lines that cost the most host
instructions of their own per frame (the B run's profile less the A run's).
Exits 1 when a run fails.
"""
import argparse
import collections
import os
import shutil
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


def self_costs(path):
    """Host instructions spent in each function and on each source line,
    calls not included, and the calls of each function: {(file, function):
    n}, {(file, line): n}, {function: calls}."""
    # Objects, files and functions are numbered apart.
    kinds = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl", "fn": "fn",
             "cfn": "fn"}
    names = {"ob": {}, "fl": {}, "fn": {}}

    def name(head, value):
        # "(id) name" defines a compressed name, "(id)" uses it again.
        table = names[kinds[head]]
        value = value.strip()
        if value.startswith("("):
            key, _, rest = value.partition(")")
            if rest.strip():
                table[key] = rest.strip()
            return table.get(key, "?")
        return value

    by_function = collections.Counter()
    by_line = collections.Counter()
    calls = collections.Counter()
    fl = fi = fn = callee = "?"
    line = 0
    skip_call_cost = False
    with open(path) as f:
        for text in f:
            if not text or text[0] in "#\n":
                continue
            head, eq, value = text.partition("=")
            if eq and head in ("ob", "fl", "fi", "fe", "fn"):
                if head == "ob":
                    name(head, value)
                elif head == "fl":
                    fl = fi = name(head, value)
                elif head in ("fi", "fe"):
                    fi = name(head, value)
                else:
                    fn = name(head, value)
                    fi = fl
                continue
            if eq and head in ("cob", "cfi", "cfl", "cfn", "jump", "jcnd"):
                if head == "cfn":
                    callee = name(head, value)
                elif head in ("cob", "cfi", "cfl"):
                    name(head, value)
                continue
            if eq and head == "calls":
                calls[callee] += int(value.split()[0])
                skip_call_cost = True
                continue
            parts = text.split()
            if not parts or not (parts[0][0].isdigit() or parts[0][0] in "+-*"):
                continue
            pos = parts[0]
            if pos == "*":
                pass
            elif pos[0] in "+-":
                line += int(pos)
            else:
                line = int(pos)
            if skip_call_cost:
                skip_call_cost = False
                continue
            cost = int(parts[1]) if len(parts) > 1 else 0
            by_function[(fl, fn)] += cost
            by_line[(fi, line)] += cost
    return by_function, by_line, calls


def short_path(path):
    """A source path from the project's root (the build may have run in any
    work tree), else as it is."""
    for root in ("/src/", "/generated/"):
        at = path.rfind(root)
        if at >= 0:
            return path[at + 1:]
    return path


def short_function(name):
    """A function's qualified name without its return type, parameters and
    template arguments."""
    out, depth = [], 0
    for c in name.replace("(anonymous namespace)", "{anon}"):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0:
            if c == "(":
                break
            out.append(c)
    words = "".join(out).split()
    return words[-1] if words else name


def per_frame_top(path_a, path_b, frames, top):
    """The `top` functions (own host instructions and calls per frame) and
    source lines (host instructions per frame)."""
    fun_a, line_a, calls_a = self_costs(path_a)
    fun_b, line_b, calls_b = self_costs(path_b)
    fun_b.subtract(fun_a)
    line_b.subtract(line_a)
    calls_b.subtract(calls_a)
    funs = [(n / frames, calls_b[key[1]] / frames, "%s  %s" % (short_function(key[1]), short_path(key[0])))
            for key, n in fun_b.most_common(top)]
    lines = [(n / frames, "%s:%d" % (short_path(key[0]), key[1])) for key, n in line_b.most_common(top)]
    return funs, lines


def run_counted(build, cart, backend, frames, out_dir):
    """Host instructions of one windowless run of `frames` frames."""
    program = os.path.join(build, "tests", "program", "corvane_prog_c_bench_" + cart)
    rom = os.path.join(build, "guest", "c_bench_%s.gba" % cart)
    bios = os.path.join(build, "guest", "open_bios.bin")
    for path in (program, rom, bios):
        if not os.path.exists(path):
            fail("%s is missing: build the program and its cartridge first" % path)
    name = "%s.%s.%d" % (cart, backend, frames)
    out = os.path.join(out_dir, name + ".callgrind")
    # A folder of its own for what the program leaves where it runs.
    work = os.path.join(out_dir, name)
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    env.pop("CORVANE_FORCE_INTERP", None)
    env.update(BACKENDS[backend])
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program, "--rom", rom,
           "--bios", bios, "--no-window", "--quiet", "--frames", str(frames),
           "--save", os.path.join(work, "save.sav")]
    result = subprocess.run(cmd, env=env, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s on %s, %d frames, exited %d\n%s" % (cart, backend, frames, result.returncode,
                                                    result.stderr[-2000:]))
    return callgrind_total(out), out


def measure(build, cart, backend, frames_a, frames_b, out_dir, keep, top):
    total_a, out_a = run_counted(build, cart, backend, frames_a, out_dir)
    total_b, out_b = run_counted(build, cart, backend, frames_b, out_dir)
    per_frame = (total_b - total_a) / (frames_b - frames_a)
    profile = per_frame_top(out_a, out_b, frames_b - frames_a, top) if top > 0 else None
    if keep:
        os.replace(out_b, os.path.join(keep, "%s.%s.callgrind" % (cart, backend)))
    return per_frame, total_a - per_frame * frames_a, profile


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
    parser.add_argument("--top", type=int, default=0)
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
    if not shutil.which("valgrind"):
        fail("valgrind is missing: scripts/setup.sh installs it")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="frame_cost.") as out_dir:
        jobs = [(cart, backend) for cart in carts for backend in backends]
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {job: pool.submit(measure, args.build, job[0], job[1], frames_a, frames_b, out_dir,
                                        args.keep, args.top) for job in jobs}
            results = {job: f.result() for job, f in futures.items()}

    print("%-14s %-7s %18s %18s" % ("cartridge", "backend", "host insns/frame", "start-up insns"))
    for cart, backend in jobs:
        per_frame, start_up, _ = results[(cart, backend)]
        print("%-14s %-7s %18.0f %18.0f" % (cart, backend, per_frame, start_up))
    print()
    for cart, backend in jobs:
        profile = results[(cart, backend)][2]
        if not profile:
            continue
        funs, lines = profile
        print("%s, %s: per frame, host instructions of its own (not in calls) and calls" % (cart, backend))
        for n, count, where in funs:
            print("  %10.0f %9.0f  %s" % (n, count, where))
        print("%s, %s: per frame, host instructions by source line" % (cart, backend))
        for n, where in lines:
            print("  %10.0f  %s" % (n, where))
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
