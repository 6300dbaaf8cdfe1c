#!/usr/bin/env python3
"""Save states through the program: the debug server, the host step's slots
and rewind, and --load-state.

usage: check_program_states.py --program EXE --rom CART --bios BIOS --work DIR

1. --tcp: steps frames, saves a state, runs on, loads it back and finds the
   memory as it was at the save; quit ends the run with exit code 0. A
   --tcp run keeps the game's save on disk while it runs (a kill loses
   nothing stored a second before), starts from --load-state with the
   state's memory and picture, ends with exit code 0 on SIGTERM and SIGINT,
   and refuses fp_save while fingerprinting is off.
2. A windowed run on a virtual X server driven by an assist script: a slot
   save and load, and a rewind with no history; and one with fast-forward
   on, which presents only every multiplier's frame.
3. --load-state with that slot file starts the run from it; a damaged file
   ends the run with exit code 1 and the loader's reason.
4. A state whose CPU runs astray (Thumb bit flipped) runs on windowless, under
   the debug server and in a window.
Exits 0 when all holds, 1 with a message otherwise.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

XVFB_SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xvfb_session.py")


def fail(message):
    print("check_program_states: " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def clean_env():
    return {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}


def start_tcp(args, rom, extra, env=None):
    """A --tcp run and a line client on it."""
    port = free_port()
    proc = subprocess.Popen([args.program, "--rom", rom, "--bios", args.bios, "--tcp", str(port)] +
                            extra, env=env or clean_env(), cwd=args.work, stdout=subprocess.PIPE,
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

    def request(line):
        stream.write(line + "\n")
        stream.flush()
        return stream.readline().strip()
    return proc, sock, request


def quit_tcp(proc, sock, request, what):
    """Quits a --tcp run, which must end with exit code 0."""
    reply = request('{"cmd":"quit"}')
    if '"ok":true' not in reply:
        fail("%s: quit -> %s" % (what, reply))
    try:
        proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s did not end after quit" % what)
    sock.close()
    if proc.returncode != 0:
        fail("%s exited %d" % (what, proc.returncode))


def check_tcp(args, rom):
    proc, sock, request = start_tcp(args, rom, ["--save", os.path.join(args.work, "tcp.sav")])

    def cmd(line):
        reply = request(line)
        if '"ok":true' not in reply:
            fail("%s -> %s" % (line, reply))
        return reply

    for _ in range(20):
        cmd('{"cmd":"step"}')
    cmd('{"cmd":"savestate_save","path":"tcp.state"}')
    saved = memory_hashes(cmd('{"cmd":"state_hash"}'))
    saved_picture = cmd('{"cmd":"screenshot"}')
    for _ in range(20):
        cmd('{"cmd":"step"}')
    if memory_hashes(cmd('{"cmd":"state_hash"}')) == saved:
        fail("twenty frames changed no memory; the check would prove nothing")
    cmd('{"cmd":"savestate_load","path":"tcp.state"}')
    if memory_hashes(cmd('{"cmd":"state_hash"}')) != saved:
        fail("the loaded state's memory differs from the saved one")
    refused = request('{"cmd":"savestate_save","path":"../outside.state"}')
    if '"ok":false' not in refused:
        fail("a path outside the state folder was accepted: " + refused)
    quit_tcp(proc, sock, request, "--tcp run")
    return saved, saved_picture


def demo_keys(f):
    """The windowless demo driver's default key pattern (active-low)."""
    buttons = [8, 1, 1, 128, 1, 16, 2, 1, 32, 1, 64, 2]
    pressed = 0 if (f // 6) % 2 == 1 else buttons[(f // 12) % 12]
    return ~pressed & 0x3FF


def check_tcp_run_ends(args, rom, state, saved_hashes, saved_picture):
    """A --tcp run keeps its save on disk while it runs, starts from
    --load-state, ends on SIGTERM or SIGINT as on quit, and says when
    fingerprinting is off."""
    save = os.path.join(args.work, "tcp_kill.sav")
    if os.path.exists(save):
        os.remove(save)
    proc, sock, request = start_tcp(args, rom, ["--save", save])
    for f in range(600):
        reply = request('{"cmd":"run_frames","n":1,"keyinput":%d}' % demo_keys(f))
        if '"ok":true' not in reply:
            fail("run_frames -> " + reply)
        if os.path.exists(save):
            break
    reply = request('{"cmd":"fp_save","path":"fp.bin"}')
    if "instruction fingerprinting is off" not in reply:
        fail("fp_save without fingerprinting: " + reply)
    proc.kill()
    proc.communicate()
    sock.close()
    if not os.path.exists(save) or os.path.getsize(save) != 32768:
        fail("a killed --tcp run left no save after its game stored one")

    proc, sock, request = start_tcp(args, rom, ["--load-state", state, "--save", save])
    hashes = memory_hashes(request('{"cmd":"state_hash"}'))
    if hashes != saved_hashes:
        fail("--tcp with --load-state did not start from the state: %s" % hashes)
    if request('{"cmd":"screenshot"}') != saved_picture:
        fail("--tcp with --load-state shows another picture than the state's")
    request('{"cmd":"quit"}')
    proc.communicate(timeout=60)
    sock.close()

    for sig in (signal.SIGTERM, signal.SIGINT):
        proc, sock, request = start_tcp(args, rom, ["--save", save])
        request('{"cmd":"continue"}')
        proc.send_signal(sig)
        try:
            out, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("%s did not end the --tcp run" % sig.name)
        sock.close()
        if proc.returncode != 0 or "interrupted" not in err:
            fail("%s: --tcp run exited %d\n%s" % (sig.name, proc.returncode, err[-2000:]))


def memory_hashes(reply):
    return [part for part in reply.split(",") if part.split(":")[0].strip('{"') in
            ("iwram", "ewram", "vram", "pal", "oam")]


def windowed_run(args, rom, script, frames, save):
    """A windowed run on a private virtual X server driven by an assist script."""
    env = clean_env()
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DISPLAY"):
        env.pop(name, None)
    env["SDL_AUDIODRIVER"] = "dummy"
    env["CORVANE_ASSIST_SCRIPT"] = script
    result = subprocess.run([sys.executable, XVFB_SESSION, "-s", "-screen 0 800x600x24",
                             args.program, "--rom", rom, "--bios", args.bios, "--window",
                             "--frames", str(frames), "--save", os.path.join(args.work, save)],
                            env=env, cwd=args.work, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        fail("windowed run exited %d\n%s\n%s" % (result.returncode, result.stdout[-2000:],
                                                 result.stderr[-2000:]))
    return result


def check_window_slots(args, rom):
    if not shutil.which("Xvfb"):
        print("check_program_states: windowed slots skipped, Xvfb is missing")
        return False
    result = windowed_run(args, rom, "20:save2;80:load2;100:rewind;", 150, "win.sav")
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


def check_fast_forward(args, rom):
    """Fast-forward presents one frame in every multiplier's worth: the run's
    frame limit counts presented frames, so the game runs several times as
    many."""
    result = windowed_run(args, rom, "1:fast_on;", 40, "fast.sav")
    final = [line for line in result.stdout.splitlines() if line.startswith("final_pc=")]
    if not final:
        fail("fast-forward run: no final line\n" + result.stdout[-2000:])
    fields = dict(part.split("=", 1) for part in final[0].split())
    presented, frames = int(fields["frames_presented"]), int(fields["ppu_frames"])
    if presented != 40 or frames < 2 * presented - 4:
        fail("fast-forward: %d frames presented of %d run; expected one in every two or more"
             % (presented, frames))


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


def astray_state(args, state):
    """The state with the CPSR's Thumb bit flipped: the guest goes on running
    ARM code as Thumb code, which soon is no instruction at all."""
    with open(state, "rb") as f:
        data = bytearray(f.read())
    if data[52:56] != b"CPU0":
        fail("the state's first section is not CPU0")
    data[60 + 64] ^= 0x20
    path = os.path.join(args.work, "astray.state")
    with open(path, "wb") as f:
        f.write(data)
    return path


def check_guest_astray(args, rom, state):
    """A guest sent astray by a state the processor could hold runs on, as the
    hardware would, and the program with it: windowless to its frame limit,
    under the debug server from savestate_load, and in a window that keeps
    presenting frames."""
    astray = astray_state(args, state)
    result = subprocess.run([args.program, "--rom", rom, "--bios", args.bios, "--no-window",
                             "--frames", "120", "--load-state", astray,
                             "--save", os.path.join(args.work, "astray.sav")],
                            env=clean_env(), cwd=args.work, capture_output=True, text=True,
                            timeout=300)
    if result.returncode != 0 or "undefined instruction at pc=" not in result.stderr:
        fail("astray windowless run: exit %d\n%s" % (result.returncode, result.stderr[-2000:]))

    proc, sock, request = start_tcp(args, rom, ["--save", os.path.join(args.work, "astray.sav")])
    for line in ('{"cmd":"savestate_load","path":"astray.state"}', '{"cmd":"step"}',
                 '{"cmd":"step"}', '{"cmd":"run_status"}'):
        reply = request(line)
        if '"ok":true' not in reply:
            fail("astray --tcp run: %s -> %s" % (line, reply))
    quit_tcp(proc, sock, request, "astray --tcp run")

    if not shutil.which("Xvfb"):
        return
    env = clean_env()
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DISPLAY"):
        env.pop(name, None)
    env["SDL_AUDIODRIVER"] = "dummy"
    result = subprocess.run([sys.executable, XVFB_SESSION, "-s", "-screen 0 800x600x24",
                             args.program, "--rom", rom, "--bios", args.bios, "--window",
                             "--frames", "20", "--load-state", astray,
                             "--save", os.path.join(args.work, "astray.sav")],
                            env=env, cwd=args.work, capture_output=True, text=True, timeout=600)
    if result.returncode != 0 or "frames_presented=20" not in result.stdout:
        fail("astray windowed run: exit %d\n%s\n%s" % (result.returncode, result.stdout[-2000:],
                                                        result.stderr[-2000:]))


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
    saved, saved_picture = check_tcp(args, rom)
    tcp_state = os.path.join(args.work, "tcp.state")
    check_tcp_run_ends(args, rom, tcp_state, saved, saved_picture)
    check_guest_astray(args, rom, tcp_state)
    if check_window_slots(args, rom):
        check_fast_forward(args, rom)
        check_load_state(args, rom, os.path.splitext(rom)[0] + ".state2")
    else:
        check_load_state(args, rom, tcp_state)
    print("check_program_states: all cases hold")


if __name__ == "__main__":
    main()
