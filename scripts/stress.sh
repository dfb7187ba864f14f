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
# With --whole each test program runs whole instead, all its cases in one
# process (scripts/whole-programs.py), the programs at twice the core count:
# state one case leaves in the process meets the cases after it, which the
# per-suite and per-case entries never show. A failed round names the
# program and its failed cases.
#
# A loaded machine, as a CI run beside other work meets it:
#   --pin N  the tests run on the first N cores only (taskset), 2N at once;
#   --busy   busy loops load the cores while the tests run: one on each core
#            the tests do not use with --pin, else one on every core.
# Started under `taskset -c LIST`, it counts and uses the cores in LIST only.
# `--pin 2 --busy` is a two-core machine whose other cores are busy. The
# builds before the rounds use every core and run without the loops.
#
#   bash scripts/stress.sh [--whole] [--pin N] [--busy] [ROUNDS] [SANITIZER_ROUNDS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/busy-loops.sh
source scripts/busy-loops.sh
trap stop_busy_loops EXIT

whole=
pin=
busy=
while [ $# -gt 0 ]; do
  case "$1" in
    --whole) whole=1; shift ;;
    --pin) pin=$2; shift 2 ;;
    --busy) busy=1; shift ;;
    # What it is for and how it is called: the comment above; nothing runs.
    -h | --help) sed -n '2,/^set /s/^# \{0,1\}//p' "$root/scripts/stress.sh"; exit 0 ;;
    *) break ;;
  esac
done
rounds=${1:-10}
sanitizerRounds=${2:-3}
cores=$(nproc)
testCores=${pin:-$cores}
jobs=$((2 * testCores))
# The test runs' core list, and the busy loops' cores and count.
testCpus=$(cores_from 0)
loadCpus=$testCpus
loadCount=$cores
if [ -n "$pin" ]; then
  testCpus=$(first_cores "$pin")
  loadCpus=$(cores_from "$pin")
  loadCount=$((cores - pin))
fi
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

# The failed cases of a whole-program round's output, as PROGRAM:CASE; a
# program that failed without a failed case (a crash, the timeout) by name.
failed_cases() {  # LOG
  awk '
    match($0, /Test +#[0-9]+: [^ ]+ \.+.*(Failed|Timeout|Exception|Not Run)/) {
      sub(/.*Test +#[0-9]+: /, ""); sub(/ .*/, ""); program = $0; named[program] = 0; next
    }
    program != "" && match($0, /^\[  FAILED  \] [^ ,]+(, where .*)? \([0-9]+ ms\)$/) {
      split($0, part, " "); sub(/,$/, "", part[4]); print program ":" part[4]; named[program] = 1
    }
    END { for (p in named) if (!named[p]) print p }
  ' "$1"
}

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
    [ -n "$busy" ] && [ -n "$loadCpus" ] && start_busy_loops "$loadCpus" "$loadCount"
    env "$@" taskset -c "$testCpus" ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$log" 2>&1
    local status=$?
    stop_busy_loops
    if [ "$status" -eq 0 ]; then
      printf '%s round %d/%d: passed\n' "$name" "$round" "$count"
      rm -f "$log"
      continue
    fi
    failedRounds=$((failedRounds + 1))
    # LastTestsFailed.log holds "NUMBER:NAME" lines; the output's list is the
    # fallback.
    local names=()
    if [ -n "$whole" ]; then
      mapfile -t names < <(failed_cases "$log")
    elif [ -s "$list" ]; then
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
  if [ -n "$whole" ]; then
    echo "=== release test programs whole: $rounds rounds, $jobs at once"
    if python3 scripts/whole-programs.py build/release "$logs/whole-release"; then
      run_suite release "$logs/whole-release" "$rounds"
    else
      summaries+=("release: its test programs could not be listed")
      failures=$((failures + 1))
    fi
  else
    echo "=== release tests: $rounds rounds, ctest -j $jobs"
    run_suite release build/release "$rounds"
  fi
else
  summaries+=("release: build failed")
  failures=$((failures + 1))
fi

echo "=== sanitizer build (kit)"
if bash scripts/sanitizer-tree.sh &&
  cmake --build build/asan -j "$cores" >/dev/null; then
  sanitizerTree=build/asan
  if [ -n "$whole" ]; then
    echo "=== sanitizer test programs whole: $sanitizerRounds rounds, $jobs at once"
    sanitizerTree=$logs/whole-sanitizer
    python3 scripts/whole-programs.py build/asan "$sanitizerTree" || sanitizerTree=
  else
    echo "=== sanitizer tests: $sanitizerRounds rounds, ctest -j $jobs"
  fi
  if [ -n "$sanitizerTree" ]; then
    run_suite sanitizer "$sanitizerTree" "$sanitizerRounds" \
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  else
    summaries+=("sanitizer: its test programs could not be listed")
    failures=$((failures + 1))
  fi
else
  summaries+=("sanitizer: build failed")
  failures=$((failures + 1))
fi

echo "=== summary"
printf '%s\n' "${summaries[@]}"
[ "$failures" -eq 0 ]
