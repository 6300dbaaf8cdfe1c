#!/usr/bin/env python3
"""Records what the player hears: the program in a real window on a virtual X
server, its sound through SDL's disk audio driver.

usage: check_program_audio.py --program EXE --rom CART --bios BIOS
                              --analyzer AUDIO_CHECK --work DIR --mode tone|demo

The disk driver writes into a named pipe that this script drains at exactly
the device's rate by the monotonic clock: the driver's own pacing sleeps
whole milliseconds per buffer and runs a few percent fast or slow, which
would starve or flood the audio bridge whatever the program did.

The bridge steers its ratio, by at most 0.5%, to bring the buffered audio
from its 250 ms start down to 60 ms; it reports the correction in its probe
lines, and the pitch the recording should have is the note's times (1 +
correction).

--mode tone: the tone cartridge plays 512 Hz through every SOUNDBIAS rate
  (the observing debug server confirms each one): the whole note and each
  half second of it must come out at that pitch within 1 cent, the bridge
  must never have stretched or starved.
--mode demo: the demo plays for a few seconds; the recording against the
  sound unit's own capture (the observing server's audio_cap): the same
  pitch within 1 cent, the same level within 0.5 dB, no DC, nothing clipped.

Exits 0 when all holds, 1 with a message otherwise, 77 (skipped) when Xvfb is
missing.
"""
import argparse
import json
import math
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

from xvfb_rerun import rerun_under_xvfb

DEVICE_RATE = 65536  # what the window asks SDL for; the disk driver grants it
TONE_HZ = 512.0
RATES = (32768, 65536, 131072, 262144)
PROBE = re.compile(r"\[gba-audio-probe\] pushes=\d+ .*bridge_underrun=(\d+)\(.*stretch=\d+ms\(ev=(\d+)\) "
                   r"overflow_drops=(\d+) fill_ms=([\d.]+) corr=([+-][\d.]+)%")


def fail(message):
    print("check_program_audio: " + message)
    sys.exit(1)


class Recorder(threading.Thread):
    """Drains the pipe at DEVICE_RATE frames a second of the monotonic clock
    into the recording; after the recording is done it drains it as fast as
    the program writes, so that the program never blocks on it."""

    def __init__(self, path, out_path):
        super().__init__(daemon=True)
        # Opening without blocking lets the program open its end whenever it
        # gets there; reads then block until data comes.
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        os.set_blocking(self.fd, True)
        self.out = open(out_path, "wb")
        self.stop_at = None
        self.recorded = threading.Event()
        self.frames = 0

    def run(self):
        try:
            self.record()
        finally:
            self.out.close()
            self.recorded.set()
        # The rest, until the program closes its end.
        while os.read(self.fd, 65536):
            pass
        os.close(self.fd)

    def record(self):
        # The clock starts with the first data. Until the program opens its
        # end, reading finds no writer and returns nothing at once.
        first = b""
        while not first:
            if self.stop_at is not None:
                return
            first = os.read(self.fd, 2)
            if not first:
                time.sleep(0.01)
        self.out.write(first)
        self.frames = 1
        start = time.monotonic()
        while self.stop_at is None or time.monotonic() < self.stop_at:
            due = int((time.monotonic() - start) * DEVICE_RATE) - self.frames
            if due > 0:
                data = os.read(self.fd, 2 * due)
                if not data:
                    return
                self.out.write(data)
                self.frames += len(data) // 2
            time.sleep(0.005)

    def finish(self, seconds):
        """Records `seconds` more and closes the recording."""
        self.stop_at = time.monotonic() + seconds
        self.recorded.wait(timeout=seconds + 30)


class Run:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.pipe = os.path.join(self.work, "device.pipe")
        os.mkfifo(self.pipe)
        self.recording = os.path.join(self.work, "recording.raw")
        self.err_path = os.path.join(self.work, "stderr.txt")
        self.out_path = os.path.join(self.work, "stdout.txt")
        self.process = None
        self.recorder = None
        self.sock = None

    def start(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        env.update({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.pipe, "SDL_DISKAUDIODELAY": "0",
                    "CORVANE_AUDIO_PROBE": "1"})
        self.recorder = Recorder(self.pipe, self.recording)
        self.recorder.start()
        command = [self.args.program, "--rom", self.args.rom, "--bios", self.args.bios, "--window",
                   "--scale", "1", "--save", os.path.join(self.work, "game.sav"),
                   "--tcp-observe", str(self.port)]
        self.process = subprocess.Popen(command, env=env, cwd=self.work, stdout=open(self.out_path, "w"),
                                        stderr=open(self.err_path, "w"))
        deadline = time.monotonic() + 120
        while True:
            if self.process.poll() is not None:
                fail("the program ended early with exit code %d\n%s" % (self.process.returncode, self.log()))
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=60)
                break
            except OSError:
                if time.monotonic() > deadline:
                    fail("the observing debug server never answered\n" + self.log())
                time.sleep(0.1)
        self.stream = self.sock.makefile("rw")

    def command(self, request):
        self.stream.write(json.dumps(request) + "\n")
        self.stream.flush()
        reply = json.loads(self.stream.readline())
        if not reply.get("ok"):
            fail("%s -> %s" % (request, reply))
        return reply

    def log(self):
        with open(self.err_path) as f:
            return f.read()[-4000:]

    def stop(self, tail_seconds):
        """Records tail_seconds more, then ends the program."""
        self.recorder.finish(tail_seconds)
        self.finish()

    def finish(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.recorder:
            if self.recorder.stop_at is None:
                self.recorder.stop_at = time.monotonic()
            self.recorder.join(timeout=30)

    def probes(self):
        with open(self.err_path) as f:
            lines = [PROBE.search(line) for line in f]
        found = [m for m in lines if m]
        if len(found) < 2:
            fail("fewer than two bridge probe lines\n" + self.log())
        return [{"underrun": int(m.group(1)), "stretch_events": int(m.group(2)),
                 "overflow_drops": int(m.group(3)), "fill_ms": float(m.group(4)),
                 "correction": float(m.group(5)) / 100} for m in found]

    def analyse(self, *argv):
        result = subprocess.run([self.args.analyzer] + [str(a) for a in argv], capture_output=True, text=True,
                                timeout=300)
        if result.returncode != 0:
            fail("audio_check %s failed:\n%s" % (argv[0], result.stderr))
        values = dict(line.split("=", 1) for line in result.stdout.split())
        print("check_program_audio: %s: %s" % (argv[0], " ".join("%s=%s" % kv for kv in values.items())))
        return {k: float(v) for k, v in values.items()}


def steady_correction(probes):
    """The bridge's correction after its first second: one value, or the check
    of pitch could not say what the recording should hold."""
    values = [p["correction"] for p in probes[1:]]
    if max(values) - min(values) > 0.0002:
        fail("the bridge's correction moved during the recording: %s" % values)
    return sum(values) / len(values)


def no_starvation(probes):
    last = probes[-1]
    if last["stretch_events"] or last["underrun"] or last["overflow_drops"]:
        fail("the bridge stretched, starved or overflowed: %s" % last)


def cents(measured, expected):
    return 1200 * math.log2(measured / expected)


def check_tone(run):
    rates_seen = []
    deadline = time.monotonic() + 60
    while len(rates_seen) < 5:
        rate = run.command({"cmd": "audio_state"})["rate"]
        if not rates_seen or rates_seen[-1] != rate:
            rates_seen.append(rate)
        if time.monotonic() > deadline:
            fail("the cartridge went through %s, not every rate" % rates_seen)
        time.sleep(0.1)
    if rates_seen != list(RATES) + [RATES[0]]:
        fail("rates in an unexpected order: %s" % rates_seen)
    run.stop(1.5)
    probes = run.probes()
    no_starvation(probes)
    expected = TONE_HZ * (1 + steady_correction(probes))
    # The correction slews to its value over the bridge's first 0.67 s.
    m = run.analyse("tone", run.recording, DEVICE_RATE, 1.5)
    if m["span_s"] < 6:
        fail("the note's steady part is %.2f s of the recording; the rates take ten" % m["span_s"])
    for key in ("hz", "window_hz_min", "window_hz_max"):
        off = cents(m[key], expected)
        if abs(off) > 1:
            fail("%s is %.4f Hz, %.3f cents from %.4f Hz" % (key, m[key], off, expected))


def check_demo(run):
    time.sleep(12)
    cap = run.command({"cmd": "audio_cap", "count": 262144})
    rate = cap["rate"]
    data = bytes.fromhex(cap["mixed"])
    capture = os.path.join(run.work, "capture.raw")
    with open(capture, "wb") as f:
        f.write(data)
    run.stop(1.5)
    probes = run.probes()
    no_starvation(probes)
    correction = steady_correction(probes)
    m = run.analyse("compare", run.recording, DEVICE_RATE, capture, rate,
                    DEVICE_RATE / rate / (1 + correction))
    if min(m["match1"], m["match2"]) < 0.99:
        fail("the recording does not hold the capture (correlation %.4f, %.4f)" % (m["match1"], m["match2"]))
    if abs(m["cents"]) > 1:
        fail("the recording plays %.3f cents off the capture" % m["cents"])
    if abs(m["gain_db"]) > 0.5:
        fail("the recording is %.2f dB from the capture's level" % m["gain_db"])
    if m["rms"] < 1000:
        fail("the recording is nearly silent (RMS %.0f)" % m["rms"])
    if m["worst_dc_per_second"] > 150:
        fail("DC of %.0f in a second of the recording" % m["worst_dc_per_second"])
    if m["clipped"] or m["capture_clipped"]:
        fail("%d recorded and %d captured samples clipped" % (m["clipped"], m["capture_clipped"]))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--program", "--rom", "--bios", "--analyzer", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--mode", choices=("tone", "demo"), required=True)
    args = parser.parse_args()
    for name in ("program", "rom", "bios", "analyzer"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if os.environ.get("CORVANE_AUDIO_TEST_XVFB") != "1":
        return rerun_under_xvfb(__file__, "check_program_audio", "CORVANE_AUDIO_TEST_XVFB")
    run = Run(args)
    try:
        run.start()
        (check_tone if args.mode == "tone" else check_demo)(run)
    finally:
        run.finish()
    print("check_program_audio: all cases hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
