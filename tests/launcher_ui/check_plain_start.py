#!/usr/bin/env python3
"""A plain start of the program on a virtual desktop.

usage: check_plain_start.py --program EXE --rom CART --bios BIOS --work DIR

Starts itself again on a private X server (tests/xvfb_session.py). The program is copied into DIR, with
rom.cfg and bios.cfg naming the images beside it, so the files the launcher
keeps beside the program stay out of the build tree. Started without
arguments, the program opens the launcher window (answered by the scripted
test driver): closing the window ends the program without running the game,
and PLAY runs the game in the same process, which opens the game's window.
Exits 0 when all holds, 1 with a message otherwise.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Where PLAY sits at UI scale 1.
PLAY = "click:970,818"
# Generous: the machine may be loaded, and the test ends as soon as it can.
LIMIT_SECONDS = 300


def fail(message, output=""):
    print("check_plain_start: " + message)
    if output:
        print(output)
    sys.exit(1)


def under_xvfb():
    env = dict(os.environ, CORVANE_PLAIN_START_XVFB="1")
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "CORVANE_NO_LAUNCHER"):
        env.pop(name, None)
    session = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xvfb_session.py")
    return subprocess.run([sys.executable, session, "-s", "-screen 0 1280x1024x24",
                           sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                          env=env).returncode


def start(program, work, script, until=None):
    """Runs the program with the script; returns (exit code or None, output).
    With `until`, stops the program once its output holds that text."""
    env = dict(os.environ, KRT_SCRIPT=script, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy")
    with tempfile.TemporaryFile(mode="w+b") as log:
        proc = subprocess.Popen([program], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + LIMIT_SECONDS
        seen = False
        while proc.poll() is None and time.monotonic() < deadline:
            if until:
                log.seek(0)
                if until in log.read().decode(errors="replace"):
                    seen = True
                    break
            time.sleep(0.1)
        code = proc.poll()
        if code is None:
            proc.terminate()
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        log.seek(0)
        output = log.read().decode(errors="replace")
        if code is None and not seen:
            fail("the program did not finish within %d s" % LIMIT_SECONDS, output)
        return code, output


def main():
    parser = argparse.ArgumentParser()
    for name in ("--program", "--rom", "--bios", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    if not os.environ.get("CORVANE_PLAIN_START_XVFB"):
        return under_xvfb()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    program = os.path.join(args.work, os.path.basename(args.program))
    shutil.copy2(args.program, program)
    for name, image in (("rom.cfg", args.rom), ("bios.cfg", args.bios)):
        with open(os.path.join(args.work, name), "w") as f:
            f.write(os.path.abspath(image) + "\n")

    code, output = start(program, args.work, "wait:3;quit")
    if "[dbg] script: 2 commands" not in output:
        fail("the launcher window did not open", output)
    if code != 0 or "host_window: open" in output:
        fail("closing the launcher did not end the program (exit %s)" % code, output)

    code, output = start(program, args.work, "wait:3;%s;wait:3" % PLAY, until="host_window: open")
    if "host_window: open" not in output:
        fail("PLAY did not start the game (exit %s)" % code, output)
    print("check_plain_start: the launcher opened, closing it quit, PLAY started the game")
    return 0


if __name__ == "__main__":
    sys.exit(main())
