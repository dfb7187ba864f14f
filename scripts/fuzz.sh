#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer tree (build/asan, clang-14,
# ASan+UBSan; scripts/sanitizer-tree.sh) and runs each for a short bounded
# time, one per core at a time, from its corpus in build/fuzz and its seeds
# in fuzz/seeds/NAME. Fails when any target finds a crash, undefined
# behaviour, a leak or a time-out; each target's output is in
# build/fuzz/log-NAME.
# PONTIL_FUZZ_SECONDS sets the length of each run (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
stage() { printf '=== %s\n' "$1"; }

# Configured each time, so a tree made before it held the fuzz targets gets them.
bash scripts/sanitizer-tree.sh
names=()
for src in fuzz/*_fuzz.cpp; do names+=("$(basename "$src" .cpp)"); done
# Only the fuzz programs and what they link, not the tests.
cmake --build build/asan -j "$jobs" --target "${names[@]}"
mkdir -p build/fuzz
secs=${PONTIL_FUZZ_SECONDS:-10}
# One fuzzer per core at a time: each is a single process, so the stage takes
# about (targets / cores) x secs instead of targets x secs.
fuzz_one() {  # NAME SECONDS: runs one target; its output goes to build/fuzz/log-NAME
  local name=$1 corpus="build/fuzz/corpus-$1" seeds=()
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  "build/asan/fuzz/$name" -max_total_time="$2" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/log-$name" 2>&1
}
export -f fuzz_one
stage "fuzz ${#names[@]} targets, ${secs}s each, $jobs at a time"
fuzzFailed=0
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1" "$2"' _ {} "$secs" ||
  fuzzFailed=1
for name in "${names[@]}"; do
  printf -- '--- %s\n' "$name"
  tail -n 3 "build/fuzz/log-$name"
done
if [ "$fuzzFailed" -ne 0 ]; then
  echo "a fuzz target failed; its whole output is in build/fuzz/log-NAME"
  exit 1
fi
