#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given time.
# Usage: scripts/fuzz.sh <seconds> [target...]
#   targets: the names after fuzz_ in tests/fuzz/fuzz_<name>.cpp; all by default
#   FUZZ_DIR   build folder (build/fuzz); corpus/ and artifacts/ grow inside it
#   FUZZ_JOBS  targets run at once (4); each takes one core
# Exits non-zero when any target found a crash, a hang or a broken rule.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 <seconds> [target...]" >&2
  exit 2
fi
seconds="$1"
shift
dir="${FUZZ_DIR:-build/fuzz}"
jobs="${FUZZ_JOBS:-4}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/fuzz_*.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("${name#fuzz_}")
  done
fi

bash tests/fuzz/build.sh "$dir"
mkdir -p "$dir/logs"
pids=()
names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  echo "fuzz: $t for ${seconds}s"
  bash tests/fuzz/run.sh "$dir" "$t" "$seconds" >"$dir/logs/$t.log" 2>&1 &
  pids+=($!)
  names+=("$t")
done

failed=0
for i in "${!pids[@]}"; do
  t="${names[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: //p' "$dir/logs/$t.log" | tail -1)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $t clean, ${runs:-?} executions"
  else
    failed=1
    echo "fuzz: $t FOUND something (exit $status), see $dir/logs/$t.log and $dir/artifacts/$t/"
  fi
done
exit "$failed"
