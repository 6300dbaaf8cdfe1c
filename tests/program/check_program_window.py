#!/usr/bin/env python3
"""Plays the program in a real window on a virtual X server.

usage: check_program_window.py --program EXE --rom CART --bios BIOS
                               --driver WINDOW_DRIVER --work DIR

Starts itself again on a private virtual X server (tests/xvfb_session.py),
runs the program with --window, and with
the window driver (X events through XTEST, screenshots with XGetImage):
pauses the game with the pause hotkey and compares the window's picture with
the frame the program presented (its frame dump); types Start and A until
the key recording shows they reached the guest's key register and the game
has stored a high score in the save file; quits with Escape and checks the exit code and the
save file. Exits 0 when all holds, 1 with a message otherwise, 77 (skipped)
when Xvfb is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

from check_program_run import decode_png
from xvfb_rerun import rerun_under_xvfb

KEY_A, KEY_START = 0x001, 0x008
SAVE_SIZE = 32 * 1024


def fail(message):
    print("check_program_window: " + message)
    sys.exit(1)


def poll(what, seconds, check, interval=0.1):
    """Calls check() until it returns a true value, which is returned."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out after %d s waiting for %s" % (seconds, what))
        time.sleep(interval)


def read_ppm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("%s is no 8-bit PPM" % path)
    return int(fields[1]), int(fields[2]), fields[4]


class Session:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.frames = os.path.join(self.work, "frames")
        os.makedirs(self.frames)
        self.save = os.path.join(self.work, "window.sav")
        self.keys_file = os.path.join(self.work, "keys.txt")
        self.out_path = os.path.join(self.work, "stdout.txt")
        self.err_path = os.path.join(self.work, "stderr.txt")
        self.window = None
        self.process = None

    def start(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        env.update({
            # Every frame goes through the run loop, which dumps it.
            "CORVANE_PRESENT_IN_PLACE": "0",
            "CORVANE_FRAMEDUMP_DIR": self.frames,
            "CORVANE_FRAMEDUMP_COUNT": "1000000000",
            "CORVANE_INPUT_RECORD": self.keys_file,
            "SDL_AUDIODRIVER": "dummy",
        })
        # Scale 1 and the raw screen: the window shows the frame's own pixels.
        command = [self.args.program, "--rom", self.args.rom, "--bios", self.args.bios, "--window",
                   "--scale", "1", "--screen", "raw", "--save", self.save]
        self.out = open(self.out_path, "w")
        self.err = open(self.err_path, "w")
        self.process = subprocess.Popen(command, env=env, cwd=self.work, stdout=self.out,
                                        stderr=self.err)

    def log(self):
        with open(self.err_path) as f:
            return f.read()[-4000:]

    def stdout(self):
        with open(self.out_path) as f:
            return f.read()

    def alive(self):
        if self.process.poll() is not None:
            fail("the program ended early with exit code %d\n%s" % (self.process.returncode, self.log()))
        return True

    def driver(self, *argv, timeout=60):
        result = subprocess.run([self.args.driver] + [str(a) for a in argv], capture_output=True,
                                text=True, timeout=timeout)
        if result.returncode != 0:
            fail("window driver %s failed:\n%s%s" % (argv[0], result.stderr, self.log()))
        return result.stdout

    def press(self, *keysyms, hold_ms=250):
        self.alive()
        self.driver("keys", self.window, hold_ms, *keysyms)

    def saved_bytes(self):
        """The save file's bytes once the game has stored something in it.

        The file is replaced atomically, so it is never seen half written."""
        if not os.path.exists(self.save):
            return b""
        with open(self.save, "rb") as f:
            data = f.read()
        return data if any(data) else b""

    def dumps(self):
        return sorted(name for name in os.listdir(self.frames) if name.endswith(".png"))

    def recorded_masks(self):
        masks = []
        if os.path.exists(self.keys_file):
            with open(self.keys_file) as f:
                for line in f:
                    if line.startswith("#") or "," not in line:
                        continue
                    masks.append(int(line.split(",")[1], 16))
        return masks

    def pressed_ever(self, bit):
        return any(mask & bit == 0 for mask in self.recorded_masks())

    def wait_until_dumps_stop(self):
        """The game is paused once no frame has been dumped for a while."""
        seen = {"count": -1, "since": time.monotonic()}

        def still():
            self.alive()
            count = len(self.dumps())
            if count != seen["count"]:
                seen["count"], seen["since"] = count, time.monotonic()
                return False
            return time.monotonic() - seen["since"] >= 1.5

        poll("the frame dumps to stop while paused", 60, still)

    def compare_paused_picture(self):
        """The window shows exactly the last frame the program presented."""
        shot = os.path.join(self.work, "window.ppm")
        problem = "the frame dumps never held still for a screenshot"
        for _ in range(10):
            before = self.dumps()
            self.driver("shot", self.window, shot)
            if before and self.dumps() == before:
                width, height, pixels = read_ppm(shot)
                dump_width, dump_height, frame = decode_png(os.path.join(self.frames, before[-1]))
                if (width, height) != (dump_width, dump_height):
                    fail("window is %dx%d, the frame %dx%d" % (width, height, dump_width, dump_height))
                if pixels == frame:
                    return before[-1]
                differ = sum(1 for i in range(0, len(frame), 3) if pixels[i:i + 3] != frame[i:i + 3])
                problem = "window picture differs from %s in %d of %d pixels" % (
                    before[-1], differ, width * height)
            # A frame may have slipped in between the picture and the listing.
            time.sleep(0.5)
        fail(problem)

    def finish(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def play(session):
    session.start()
    found = poll("the program's window", 120,
                 lambda: session.alive() and subprocess.run(
                     [session.args.driver, "find", str(session.process.pid), "1"], capture_output=True,
                     text=True).stdout.split())
    session.window = found[0]
    if (found[1], found[2]) != ("240", "160"):
        fail("window is %sx%s at scale 1, expected 240x160" % (found[1], found[2]))
    poll("the first frames", 120, lambda: session.alive() and len(session.dumps()) >= 30)

    # Pause (Shift+P): the window keeps showing one frame, the one last dumped.
    session.press("Shift_L", "p")
    session.wait_until_dumps_stop()
    frame = session.compare_paused_picture()
    session.press("Shift_L", "p")
    poll("the game to run again", 60, lambda: session.alive() and session.dumps()[-1] != frame)

    # Start leaves the title; the ship then flies into the first star, and a
    # new high score is stored at once and flushed to the save file within a
    # second. A dashes.
    def playing():
        if session.saved_bytes():
            return True
        session.press("Return")
        time.sleep(0.4)
        session.press("x")
        time.sleep(0.4)
        return False

    poll("a stored high score", 240, playing, interval=0)
    if not session.pressed_ever(KEY_START) or not session.pressed_ever(KEY_A):
        fail("the key recording shows no Start or no A: %s" % ["0x%03X" % m for m in
                                                                session.recorded_masks()])

    session.press("Escape")
    try:
        code = session.process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        fail("the program did not end after Escape\n" + session.log())
    if code != 0:
        fail("exit code %d after Escape\n%s" % (code, session.log()))
    if "final_pc=" not in session.stdout():
        fail("no end-of-run report\n" + session.stdout()[-2000:])
    data = session.saved_bytes()
    if len(data) != SAVE_SIZE:
        fail("save file holds %d bytes with something stored, expected %d" % (len(data), SAVE_SIZE))
    if os.path.exists(session.save + ".tmp"):
        fail("a temporary save file was left behind")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--program", "--rom", "--bios", "--driver", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    for name in ("program", "rom", "bios", "driver"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if os.environ.get("CORVANE_WINDOW_TEST_XVFB") != "1":
        return rerun_under_xvfb(__file__, "check_program_window", "CORVANE_WINDOW_TEST_XVFB")
    session = Session(args)
    try:
        play(session)
    finally:
        session.finish()
    print("check_program_window: all cases hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
