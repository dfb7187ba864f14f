#!/usr/bin/env bash
# Fails when any tracked C++ file differs from what clang-format makes of it
# under the repository's .clang-format; names each such file.
# Files go to clang-format in batches, one batch per core at a time: its
# start-up, not the formatting, is most of the time.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
check_batch() {  # FORMAT FILE...: names each file of the batch that is not formatted
  local format=$1
  shift
  "$format" --dry-run --Werror "$@" >/dev/null 2>&1 && return 0
  for file in "$@"; do
    "$format" --dry-run --Werror "$file" >/dev/null 2>&1 ||
      echo "not formatted: $file (run: $format -i $file)"
  done
  return 1
}
export -f check_batch
if git ls-files -z '*.cpp' '*.h' |
  xargs -0 -n 24 -P "$(nproc)" bash -c 'check_batch "$@"' _ "$format"; then
  exit 0
fi
exit 1
