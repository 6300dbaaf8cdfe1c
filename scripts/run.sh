#!/usr/bin/env bash
# Installs what is missing, builds the program for the configured cartridge
# and BIOS (by default the demo cartridge and the open BIOS) and runs it:
# in a window with sound when a display is available, otherwise windowless
# for a few hundred frames with the demo input, writing the last frame as a
# PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$JOBS" --target corvane demo open_bios
ROM="${CORVANE_ROM:-$BUILD_DIR/guest/demo.gba}"
BIOS="${CORVANE_BIOS:-$BUILD_DIR/guest/open_bios.bin}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/corvane" --rom "$ROM" --bios "$BIOS" --window "$@"
fi
PNG="$BUILD_DIR/last_frame.png"
echo "run.sh: no display; running 600 frames windowless with demo input"
CORVANE_DEMO_INPUT=1 "$BUILD_DIR/corvane" --rom "$ROM" --bios "$BIOS" --no-window --frames 600 \
  --dump-png "$PNG" "$@"
echo "run.sh: the last frame is in $PNG"
