#!/usr/bin/env python3
"""Runs the program with bad input and with the run aids switched on.

usage: check_program_inputs.py --program EXE --rom CART --bios BIOS --work DIR

Every bad command line, file or environment setting must end the run with
exit code 1 and the one message that names the fault, at once (a FIFO given
as a file is not waited on); a plain start without a display must end too. The memory-change
trace and an input replay must work on a windowless run. Exits 0 when all
holds, 1 with a message otherwise.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time


def fail(message):
    print("check_program_inputs: " + message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    work = args.work

    def path(name):
        return os.path.join(work, name)

    def write(name, text):
        with open(path(name), "w") as f:
            f.write(text)
        return path(name)

    def run(argv, env=None, frames=5):
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        full_env.update(env or {})
        cmd = [args.program] + argv
        if "--rom" not in argv:
            cmd += ["--rom", args.rom]
        if "--bios" not in argv:
            cmd += ["--bios", args.bios]
        cmd += ["--no-window", "--frames", str(frames), "--save", path("run.sav")]
        return subprocess.run(cmd, env=full_env, cwd=work, capture_output=True, text=True,
                              timeout=120)

    empty = write("empty_replay.txt", "# corvane-keyinput-v1\n# frame,keyinput_active_low\n")
    too_big = write("too_big.txt", "12,0x400\n")
    no_hex = write("no_hex.txt", "12,1023\n")
    backwards = write("backwards.txt", "10,0x3FF\n9,0x3FE\n")
    bad_cases = [
        ([], {"CORVANE_INPUT_RECORD": path("rec.txt"), "CORVANE_INPUT_REPLAY": empty},
         "[corvane:runtime] CORVANE_INPUT_RECORD and CORVANE_INPUT_REPLAY are mutually exclusive"),
        ([], {"CORVANE_INPUT_REPLAY": empty}, "[corvane:runtime] input trace has no events: " + empty),
        ([], {"CORVANE_INPUT_REPLAY": too_big}, "[corvane:runtime] invalid input trace line: 12,0x400"),
        ([], {"CORVANE_INPUT_REPLAY": no_hex}, "[corvane:runtime] invalid input trace line: 12,1023"),
        ([], {"CORVANE_INPUT_REPLAY": backwards}, "[corvane:runtime] invalid input trace line: 9,0x3FE"),
        ([], {"CORVANE_INPUT_REPLAY": path("missing.txt")},
         "[corvane:runtime] could not open input trace " + path("missing.txt")),
        ([], {"CORVANE_INPUT_RECORD": path("no/dir/rec.txt")},
         "[corvane:runtime] could not create input trace " + path("no/dir/rec.txt")),
        ([], {"CORVANE_ASSIST_SCRIPT": "1:save11"}, "[corvane:runtime] invalid Assist script event: 1:save11"),
        ([], {"CORVANE_ASSIST_SCRIPT": "5:rewind;2:rewind"},
         "[corvane:runtime] invalid Assist script event: 2:rewind"),
        (["--bogus"], {}, "[corvane:runtime] unknown argument --bogus"),
        (["--bios", path("missing.bin")], {}, "BIOS identity rejected: open failed: " + path("missing.bin")),
    ]
    # A value option given last keeps no value, whatever validation appends
    # after it; a digest of another cartridge is refused, not replaced; a
    # FIFO given as a file is refused at once instead of waited on.
    def run_last(tail):
        return subprocess.run([args.program, "--rom", args.rom, "--bios", args.bios, "--no-window",
                               "--frames", "3", "--save", path("run.sav")] + tail,
                              env={k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")},
                              cwd=work, capture_output=True, text=True, timeout=60)

    other_sha1 = "1" * 40
    other_toml = write("other_sha1.toml", '[rom]\nsha1 = "%s"\n' % other_sha1)
    fifo = path("input.fifo")
    if os.path.exists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    bad_cases += [
        (["--tcp", "65536"], {}, "[corvane:runtime] invalid --tcp port (expected 1..65535)"),
        (["--tcp", "0"], {}, "[corvane:runtime] invalid --tcp port (expected 1..65535)"),
        (["--rom-sha1", other_sha1], {}, "[corvane:runtime] --rom-sha1 %s names another cartridge" % other_sha1),
        ([other_toml], {}, "[corvane:runtime] [rom].sha1 in %s %s names another cartridge" % (other_toml, other_sha1)),
        (["--bios", fifo], {}, "BIOS identity rejected: open failed: %s is a FIFO" % fifo),
        (["--config", fifo], {}, "[corvane:runtime] could not open config %s (it is a FIFO)" % fifo),
        (["--load-state", fifo], {}, "snapshot: cannot open for read: %s (a FIFO)" % fifo),
    ]
    for argv, env, message in bad_cases:
        result = run(argv, env)
        what = "%s %s" % (" ".join(argv), env)
        if result.returncode != 1:
            fail("%s: exit code %d, expected 1\n%s" % (what, result.returncode, result.stderr))
        if message not in result.stderr:
            fail("%s: expected %r on standard error, got:\n%s" % (what, message, result.stderr))
    for tail, message in ((["--dump-png"], "missing value for --dump-png"),
                          (["--save-path"], "missing value for --save-path"),
                          (["--steps"], "missing value for --steps"),
                          (["--save", fifo], "could not open %s (it is a FIFO)" % fifo)):
        result = run_last(tail)
        if result.returncode != 1 or "[corvane:runtime] " + message not in result.stderr:
            fail("%s last: exit code %d, expected 1 and %r\n%s"
                 % (" ".join(tail), result.returncode, message, result.stderr))
    if os.path.exists(path("--rom")):
        fail("a value option given last wrote a file named --rom")
    # The build's own digest, in any case, is the expected one.
    result = run(["--rom-sha1", open(args.rom + ".sha1").read().strip().upper()])
    if result.returncode != 0:
        fail("--rom-sha1 with the build's digest: exit code %d\n%s" % (result.returncode, result.stderr))

    # A direct-run argument wins over "--launcher", and the launcher's own
    # switches never reach the run loop (which would refuse them).
    for env in ({}, {"CORVANE_NO_LAUNCHER": "1"}):
        result = run(["--launcher", "--no-launcher"], env)
        if result.returncode != 0:
            fail("launcher switches %s: exit code %d\n%s" % (env, result.returncode, result.stderr))

    # A window without a display: one message and exit code 1, not a crash
    # and not a run that nobody can see.
    no_display = {k: v for k, v in os.environ.items()
                  if not k.startswith("CORVANE_") and k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                 "SDL_VIDEODRIVER")}
    result = subprocess.run([args.program, "--rom", args.rom, "--bios", args.bios, "--window",
                             "--save", path("run.sav")],
                            env=no_display, cwd=work, capture_output=True, text=True, timeout=120)
    message = "host_window: no display to open a window on"
    if result.returncode != 1 or result.stderr.count(message) != 1:
        fail("--window without a display: exit code %d, expected 1 and one %r line\n%s"
             % (result.returncode, message, result.stderr))

    # A plain start without a display: the launcher says there is none and
    # the start ends with an error instead of running a window nobody sees.
    # The program starts in its own folder, so it runs from a copy.
    plain = path("plain")
    os.makedirs(plain, exist_ok=True)
    shutil.copy(args.program, os.path.join(plain, "corvane"))
    try:
        result = subprocess.run([os.path.join(plain, "corvane")], env=no_display, cwd=plain,
                                capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        fail("a plain start without a display did not end")
    if result.returncode == 0 or "no display to open a window on" not in result.stderr:
        fail("a plain start without a display: exit code %d\n%s" % (result.returncode, result.stderr))

    # The sampling profiler reports at exit, after the run has released the
    # picture unit, so its report must not reach for it.
    result = run([], {"CORVANE_SAMPLE": "1"}, frames=120)
    exit_lines = [line for line in result.stderr.splitlines() if line.startswith("[sample] exit ")]
    if result.returncode != 0 or len(exit_lines) != 1 or "ppu_frame=" in exit_lines[0]:
        fail("sampler run: exit code %d, exit report %r\n%s"
             % (result.returncode, exit_lines, result.stderr[-2000:]))

    # The trace: one JSON line per changed byte inside the bounds, frames from 1.
    trace = path("trace.jsonl")
    result = run([], {"CORVANE_WRAM_TRACE": trace, "CORVANE_WRAM_TRACE_LO": "0x03000000",
                      "CORVANE_WRAM_TRACE_HI": "0x03007FFF"}, frames=10)
    if result.returncode != 0:
        fail("trace run exited %d\n%s" % (result.returncode, result.stderr))
    frames = set()
    with open(trace) as f:
        for line in f:
            entry = json.loads(line)
            adr = int(entry["adr"], 16)
            if not 0x03000000 <= adr <= 0x03007FFF or entry["old"] == entry["val"]:
                fail("trace line out of bounds or unchanged: " + line)
            frames.add(entry["f"])
    if not frames or min(frames) < 1 or len(frames) < 5:
        fail("trace covers frames %s; expected one step per frame" % sorted(frames))

    # A replay drives the keys: the same replay gives the same picture, and a
    # replay that presses Start leaves the title screen.
    def replay_frame(name, text):
        replay = write(name + ".txt", text)
        dump = path(name + ".png")
        result = run(["--dump-png", dump], {"CORVANE_INPUT_REPLAY": replay}, frames=240)
        if result.returncode != 0:
            fail("replay %s exited %d\n%s" % (name, result.returncode, result.stderr))
        if "input_replay=ENABLED path=\"%s\"" % replay not in result.stdout:
            fail("replay %s: no status line" % name)
        return open(dump, "rb").read()

    idle = replay_frame("idle", "0,0x3FF\n")
    start = 0x3FF & ~0x8
    presses = "".join("%d,0x%03X\n%d,0x3FF\n" % (f, start, f + 4) for f in (100, 130, 160, 190))
    pressed = replay_frame("pressed", presses)
    again = replay_frame("pressed_again", presses)
    if pressed != again:
        fail("the same replay left a different picture")
    if pressed == idle:
        fail("the replayed keys changed nothing")
    # SIGTERM and SIGINT end a long run as a normal end: exit code 0, the exit
    # report printed, the save flushed.
    for sig in (signal.SIGTERM, signal.SIGINT):
        save = path("signal.sav")
        if os.path.exists(save):
            os.remove(save)
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        env["CORVANE_DEMO_INPUT"] = "1"
        proc = subprocess.Popen([args.program, "--rom", args.rom, "--bios", args.bios, "--no-window",
                                 "--frames", "100000000", "--save", save],
                                env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        # Signal only once the run is under way (its handlers are then in place).
        deadline = time.time() + 60
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line or line.startswith("input_replay="):
                break
        time.sleep(0.5)
        proc.send_signal(sig)
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("%s: the run did not end" % sig.name)
        if proc.returncode != 0 or "final_pc=" not in out or "interrupted" not in err:
            fail("%s: exit %d\n%s\n%s" % (sig.name, proc.returncode, out[-2000:], err[-2000:]))
        if not os.path.exists(save):
            fail("%s: the save was not flushed" % sig.name)
    print("check_program_inputs: all cases hold")


if __name__ == "__main__":
    main()
