#!/usr/bin/env bash
# Rewrites the launcher's reference screenshots (tests/launcher_ui/reference)
# from the current build: run it after a deliberate change of the screens,
# look at the pictures, and commit them with the change.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j 6 --target test_launcher_ui corvane_launcher_assets
CORVANE_LAUNCHER_XVFB=1 LIBGL_ALWAYS_SOFTWARE=1 CORVANE_UPDATE_LAUNCHER_REFERENCES=1 \
  python3 tests/xvfb_session.py -s "-screen 0 2400x2000x24" \
  build/tests/test_launcher_ui --gtest_filter='LauncherScreensXvfb.*'
git status --short tests/launcher_ui/reference
