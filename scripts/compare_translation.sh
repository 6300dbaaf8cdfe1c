#!/usr/bin/env bash
# Compares the translated C of two builds, file by file: a change that should
# leave the translation alone (a refactor of the finder, the emitter or the
# build) must leave every generated file byte for byte as it was.
#   scripts/compare_translation.sh OLD_BUILD NEW_BUILD
# Exits 0 when both builds hold the same files with the same bytes.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD" >&2
  exit 2
fi
old="$1/generated/translation"
new="$2/generated/translation"
for dir in "$old" "$new"; do
  if [ ! -d "$dir" ]; then
    echo "$dir: no translated code there" >&2
    exit 2
  fi
done
files=$(cd "$old" && find . -type f | wc -l)
if diff -rq "$old" "$new"; then
  echo "translation identical: $files files"
else
  echo "translation differs (see above)" >&2
  exit 1
fi
