#!/usr/bin/env bash
# Runs one command over and over on a few pinned cores while busy loops
# load those same cores, as a loaded two-core machine would run it, and
# counts how often it failed. For hunting a test that fails only under load:
#
#   bash scripts/under-load.sh [--cores LIST] [--busy N] [--runs N] [--minutes M] -- COMMAND...
#
#   --cores LIST  taskset's list of cores for the command and the loops (default 0,1)
#   --busy N      busy loops on those cores (default 2)
#   --runs N      how many runs (default 100)
#   --minutes M   stop starting runs after M minutes (default 60)
#
# Each failed run's output is kept in build/under-load/<folder of its own>/run-K.log. Ends with
# one line "under load: R runs, F failed" and exits non-zero if any failed.
# Example, a desktop case 100 times:
#   bash scripts/under-load.sh -- build/release/tests/app_tests \
#     --gtest_filter='RequestWindowOnX11.TheNextRequestLeavesTheKeyboardWhereTheUserTypes'
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/busy-loops.sh
source "$root/scripts/busy-loops.sh"

cores=0,1
busy=2
runs=100
minutes=60
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --) shift; break ;;
    # What it is for and how it is called: the comment above; nothing runs.
    -h | --help) sed -n '2,/^set /s/^# \{0,1\}//p' "$root/scripts/under-load.sh"; exit 0 ;;
    *) echo "usage: $0 [--cores LIST] [--busy N] [--runs N] [--minutes M] -- COMMAND..." >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "$0: no command given" >&2; exit 2; }

# A folder of each run's own, so loops on other cores keep their logs apart.
mkdir -p "$root/build/under-load"
logs=$(mktemp -d "$root/build/under-load/XXXXXX")
trap stop_busy_loops EXIT
start_busy_loops "$cores" "$busy"
deadline=$(($(date +%s) + minutes * 60))
done_runs=0
failed=0
for ((k = 1; k <= runs; k++)); do
  [ "$(date +%s)" -ge "$deadline" ] && { echo "stopped after $minutes minutes"; break; }
  log="$logs/run-$k.log"
  if taskset -c "$cores" "$@" >"$log" 2>&1; then
    rm -f "$log"
  else
    failed=$((failed + 1))
    echo "run $k failed (output: $log)"
  fi
  done_runs=$k
done
echo "under load: $done_runs runs, $failed failed"
[ "$failed" -eq 0 ]
