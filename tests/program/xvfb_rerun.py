"""Starts a window test script again on a private virtual X server
(tests/xvfb_session.py), with a marker variable that tells the second run it
is there."""
import os
import shutil
import subprocess
import sys

SKIPPED = 77
XVFB_SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xvfb_session.py")


def rerun_under_xvfb(script, name, marker):
    """The exit code of `script`, run with this process's arguments under
    Xvfb; SKIPPED when Xvfb is missing."""
    if not shutil.which("Xvfb"):
        print("%s: skipped, Xvfb is missing" % name)
        return SKIPPED
    env = dict(os.environ)
    env[marker] = "1"
    for variable in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(variable, None)
    return subprocess.run([sys.executable, XVFB_SESSION, "-s", "-screen 0 800x600x24",
                           sys.executable, os.path.abspath(script)] + sys.argv[1:], env=env).returncode
