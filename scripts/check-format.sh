#!/usr/bin/env bash
# Fails when any tracked C++ file differs from what clang-format makes of it
# under the repository's .clang-format; names each such file.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
drift=0
while IFS= read -r -d '' file; do
  if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run: $format -i $file)"
    drift=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
exit "$drift"
