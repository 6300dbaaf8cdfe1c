#!/usr/bin/env python3
"""Save states through the program: the debug server, the host step's slots
and rewind, and --load-state.

usage: check_program_states.py --program EXE --rom CART --bios BIOS --work DIR

1. --tcp: steps frames, saves a state, runs on, loads it back and finds the
   memory as it was at the save; quit ends the run with exit code 0.
2. A windowed run on a virtual X server driven by an assist script: a slot
   save and load, and a rewind with no history.
3. --load-state with that slot file starts the run from it; a damaged file
   ends the run with exit code 1 and the loader's reason.
Exits 0 when all holds, 1 with a message otherwise.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import time


def fail(message):
    print("check_program_states: " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def clean_env():
    return {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}


def check_tcp(args, rom):
    port = free_port()
    proc = subprocess.Popen([args.program, "--rom", rom, "--bios", args.bios, "--tcp", str(port),
                             "--save", os.path.join(args.work, "tcp.sav")],
                            env=clean_env(), cwd=args.work, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 120
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            fail("--tcp run ended before listening: " + proc.stderr.read()[-2000:])
        if "tcp_debug_server listening on 127.0.0.1:%d" % port in line:
            break
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    stream = sock.makefile("rw")

    def cmd(line):
        stream.write(line + "\n")
        stream.flush()
        reply = stream.readline().strip()
        if '"ok":true' not in reply:
            fail("%s -> %s" % (line, reply))
        return reply

    def memory_hashes(reply):
        return [part for part in reply.split(",") if part.split(":")[0].strip('{"') in
                ("iwram", "ewram", "vram", "pal", "oam")]

    for _ in range(20):
        cmd('{"cmd":"step"}')
    cmd('{"cmd":"savestate_save","path":"tcp.state"}')
    saved = memory_hashes(cmd('{"cmd":"state_hash"}'))
    for _ in range(20):
        cmd('{"cmd":"step"}')
    if memory_hashes(cmd('{"cmd":"state_hash"}')) == saved:
        fail("twenty frames changed no memory; the check would prove nothing")
    cmd('{"cmd":"savestate_load","path":"tcp.state"}')
    if memory_hashes(cmd('{"cmd":"state_hash"}')) != saved:
        fail("the loaded state's memory differs from the saved one")
    refused = None
    stream.write('{"cmd":"savestate_save","path":"../outside.state"}\n')
    stream.flush()
    refused = stream.readline()
    if '"ok":false' not in refused:
        fail("a path outside the state folder was accepted: " + refused)
    cmd('{"cmd":"quit"}')
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("--tcp run did not end after quit")
    if proc.returncode != 0:
        fail("--tcp run exited %d" % proc.returncode)


def check_window_slots(args, rom):
    xvfb_run = shutil.which("xvfb-run")
    if not xvfb_run:
        print("check_program_states: windowed slots skipped, xvfb-run is missing")
        return False
    env = clean_env()
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DISPLAY"):
        env.pop(name, None)
    env["SDL_AUDIODRIVER"] = "dummy"
    env["CORVANE_ASSIST_SCRIPT"] = "20:save2;80:load2;100:rewind;"
    result = subprocess.run([xvfb_run, "-a", "-s", "-screen 0 800x600x24 -nolisten tcp",
                             args.program, "--rom", rom, "--bios", args.bios, "--window",
                             "--frames", "150", "--save", os.path.join(args.work, "win.sav")],
                            env=env, cwd=args.work, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        fail("windowed run exited %d\n%s\n%s" % (result.returncode, result.stdout[-2000:],
                                                 result.stderr[-2000:]))
    slot = os.path.splitext(rom)[0] + ".state2"
    expected_out = ["assist_script_event pump=20 action=save2",
                    'savestate_saved slot=2 path="%s"' % slot,
                    'savestate_loaded slot=2 path="%s"' % slot,
                    "assist_script_event pump=100 action=rewind"]
    for text in expected_out:
        if text not in result.stdout:
            fail("windowed run: %r missing from\n%s" % (text, result.stdout[-3000:]))
    if "[corvane:runtime] rewind history is not ready yet" not in result.stderr:
        fail("windowed run: rewind with no history was not reported")
    if not os.path.exists(slot):
        fail("the slot file %s was not written" % slot)
    return True


def check_load_state(args, rom, slot):
    def run(state):
        return subprocess.run([args.program, "--rom", rom, "--bios", args.bios, "--no-window",
                               "--frames", "5", "--load-state", state,
                               "--save", os.path.join(args.work, "load.sav")],
                              env=clean_env(), cwd=args.work, capture_output=True, text=True,
                              timeout=120)
    result = run(slot)
    if result.returncode != 0 or 'savestate_loaded path="%s"' % slot not in result.stdout:
        fail("--load-state exited %d\n%s\n%s" % (result.returncode, result.stdout[-2000:],
                                                 result.stderr[-2000:]))
    damaged = os.path.join(args.work, "damaged.state")
    with open(slot, "rb") as f:
        data = bytearray(f.read())
    with open(damaged, "wb") as f:
        f.write(data[:len(data) // 2])
    result = run(damaged)
    if result.returncode != 1 or '--load-state "%s" failed:' % damaged not in result.stderr:
        fail("a damaged state: exit %d\n%s" % (result.returncode, result.stderr[-2000:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # Slot files go beside the cartridge: use a copy in the work folder.
    rom = os.path.join(args.work, "demo.gba")
    shutil.copyfile(args.rom, rom)
    for stale in ("demo.state2", "tcp.state"):
        if os.path.exists(os.path.join(args.work, stale)):
            os.remove(os.path.join(args.work, stale))
    check_tcp(args, rom)
    tcp_state = os.path.join(args.work, "tcp.state")
    if check_window_slots(args, rom):
        check_load_state(args, rom, os.path.splitext(rom)[0] + ".state2")
    else:
        check_load_state(args, rom, tcp_state)
    print("check_program_states: all cases hold")


if __name__ == "__main__":
    main()
