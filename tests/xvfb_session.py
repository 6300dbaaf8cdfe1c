#!/usr/bin/env python3
"""Runs one command on a private virtual X server and returns its exit code.

Usage: xvfb_session.py [-s "server arguments"] command [argument...]

ctest runs several window tests at once. Choosing a free display number
before starting the server races (two runs pick the same one and one server
fails to start), so the server picks its own number with -displayfd and
reports it here. The server is stopped when the command ends.
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys

DEFAULT_SCREEN = ["-screen", "0", "1280x1024x24"]


def read_display(fd):
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(fd, 64)
        if not chunk:
            return None
        data += chunk
    text = data.strip()
    return text.decode() if text.isdigit() else None


def main(argv):
    server_args = DEFAULT_SCREEN
    if len(argv) >= 2 and argv[0] == "-s":
        server_args = shlex.split(argv[1])
        argv = argv[2:]
    if not argv:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("xvfb_session: Xvfb is missing", file=sys.stderr)
        return 1
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets when its last client leaves, and
    # refuses connections while it does; a test that closes its window and
    # opens the next one would now and then find no display.
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"] +
                              server_args,
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    try:
        display = read_display(read_end)
        os.close(read_end)
        if display is None:
            server.wait(timeout=30)
            print("xvfb_session: the X server did not start:\n" +
                  server.stderr.read().decode(errors="replace")[-2000:], file=sys.stderr)
            return 1
        env = dict(os.environ, DISPLAY=":" + display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)
        return subprocess.run(argv, env=env).returncode
    finally:
        if server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=15)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
