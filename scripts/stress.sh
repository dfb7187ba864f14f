#!/usr/bin/env bash
# Runs the tests over and over under load, to bring out the ones that fail
# only now and then:
#   1. the Release suite ROUNDS times (default 10), at twice the core count;
#   2. the ASan+UBSan suite SANITIZER_ROUNDS times (default 3), with leak
#      detection, at twice the core count.
# Builds build/release and build/asan first, configuring them as
# scripts/test.sh does (build/release when missing, build/asan each time; it
# installs no packages; run scripts/test.sh once on a fresh machine). Names
# every test that failed in any round, keeps each failed round's output
# under build/stress/, ends with one summary line per suite, and exits
# non-zero on any failure.
#
#   bash scripts/stress.sh [ROUNDS] [SANITIZER_ROUNDS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

rounds=${1:-10}
sanitizerRounds=${2:-3}
cores=$(nproc)
jobs=$((2 * cores))
logs=build/stress
mkdir -p "$logs"

build() {  # DIR CMAKE-ARGS...
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" -j "$cores" >/dev/null || return 1
}

summaries=()
failures=0

# Runs one suite ROUNDS times; ENV... is set for ctest.
run_suite() {  # NAME DIR ROUNDS ENV...
  local name=$1 dir=$2 count=$3
  shift 3
  local -A failedIn=()
  local failedRounds=0 round
  for ((round = 1; round <= count; round++)); do
    local log="$logs/$name-round-$round.log"
    local list="$dir/Testing/Temporary/LastTestsFailed.log"
    rm -f "$list"
    env "$@" ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$log" 2>&1
    local status=$?
    if [ "$status" -eq 0 ]; then
      printf '%s round %d/%d: passed\n' "$name" "$round" "$count"
      rm -f "$log"
      continue
    fi
    failedRounds=$((failedRounds + 1))
    # LastTestsFailed.log holds "NUMBER:NAME" lines; the output's list is the
    # fallback.
    local names=()
    if [ -s "$list" ]; then
      mapfile -t names < <(cut -d: -f2- "$list")
    else
      mapfile -t names < <(sed -n '/The following tests FAILED:/,$p' "$log" |
        sed -n 's/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p')
    fi
    [ "${#names[@]}" -eq 0 ] && names=("(ctest exited with $status; see $log)")
    local test
    for test in "${names[@]}"; do
      failedIn["$test"]=$((${failedIn["$test"]:-0} + 1))
    done
    printf '%s round %d/%d: FAILED %s (output: %s)\n' "$name" "$round" "$count" \
      "$(printf '%s, ' "${names[@]}" | sed 's/, $//')" "$log"
  done

  local line="$name: $((count - failedRounds))/$count rounds passed"
  if [ "$failedRounds" -gt 0 ]; then
    failures=$((failures + 1))
    local tests=() test
    for test in "${!failedIn[@]}"; do tests+=("$test (${failedIn[$test]}x)"); done
    line+="; failed: $(printf '%s\n' "${tests[@]}" | sort | paste -sd, - | sed 's/,/, /g')"
  fi
  summaries+=("$line")
}

echo "=== release build"
if build build/release -DCMAKE_BUILD_TYPE=Release; then
  echo "=== release tests: $rounds rounds, ctest -j $jobs"
  run_suite release build/release "$rounds"
else
  summaries+=("release: build failed")
  failures=$((failures + 1))
fi

echo "=== sanitizer build (kit)"
if bash scripts/sanitizer-tree.sh &&
  cmake --build build/asan -j "$cores" >/dev/null; then
  echo "=== sanitizer tests: $sanitizerRounds rounds, ctest -j $jobs"
  run_suite sanitizer build/asan "$sanitizerRounds" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
else
  summaries+=("sanitizer: build failed")
  failures=$((failures + 1))
fi

echo "=== summary"
printf '%s\n' "${summaries[@]}"
[ "$failures" -eq 0 ]
