#!/usr/bin/env bash
# Installs what is missing, builds the main job and runs it: the default test
# cartridge on the reference interpreter, booted through the open BIOS,
# printing its verdict. Exit status is the driver's (0 = all checks passed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$JOBS" --target corvane-interp cpu_test open_bios
exec "$BUILD_DIR/tools/interp_run/corvane-interp" --bios "$BUILD_DIR/guest/open_bios.bin" \
  "$BUILD_DIR/guest/cpu_test.gba"
