#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds, starting from the seeds it
# writes itself and from the corpus it gathered before.
# Usage: run.sh <build-dir> <target> <seconds>
#   <build-dir>/corpus/<target>     inputs found so far (kept between runs)
#   <build-dir>/artifacts/<target>/ inputs that crashed, hung or broke a rule
# Exits non-zero when the target found anything.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 <build-dir> <target> <seconds>" >&2
  exit 2
fi
dir="$1"
target="$2"
seconds="$3"
bin="$dir/fuzz_$target"
if [ ! -x "$bin" ]; then
  echo "no fuzz target $target in $dir" >&2
  exit 2
fi
seeds="$dir/seeds/$target"
corpus="$dir/corpus/$target"
artifacts="$dir/artifacts/$target"
rm -rf "$seeds"
mkdir -p "$corpus" "$artifacts"
"$bin" --write-seeds="$seeds"
# A section body loads in microseconds: ten seconds for one input is a hang.
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "$seeds"
