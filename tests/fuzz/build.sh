#!/usr/bin/env bash
# Configures and builds the fuzz targets with clang into the given folder.
# Usage: build.sh <build-dir> [cmake -D options...]
# (FUZZ_BUILD_JOBS sets the parallel jobs, 4 by default)
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <build-dir> [cmake -D options...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$1"
shift
for option in "$@"; do
  case "$option" in
    -D*) ;;
    *) echo "build.sh: only -D options are passed on, not $option" >&2; exit 2 ;;
  esac
done
for tool in clang-14 clang++-14; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz build: $tool not found; scripts/setup.sh installs it" >&2
    exit 1
  fi
done
cmake -S "$root" -B "$dir" -G Ninja -DCORVANE_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -g" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g" "$@" >/dev/null
cmake --build "$dir" -j "${FUZZ_BUILD_JOBS:-4}"
