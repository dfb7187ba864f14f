#!/usr/bin/env bash
# Builds targets of a Ninja tree with its progress on one line: on a
# terminal "step N of M" redrawn in place and then what was built and how
# long it took; elsewhere (a log, a pipe) one line begun when the first step
# starts and ended when the last is done. Says nothing when everything is
# current. The build's own lines go to BUILD_DIR/build.log; when it fails,
# the failed steps' output is shown from there.
#
#   bash scripts/quiet-build.sh BUILD_DIR TARGET...
set -uo pipefail
shopt -s lastpipe
build=$1
shift
log="$build/build.log"
start=$SECONDS
terminal=0
[ -t 1 ] && terminal=1
steps=0
# Ninja writes "[done/total] what" before each step when its output is not a
# terminal; the check of CMake's globbed folders comes every time, and a
# re-run of CMake counts its own steps, not the build's.
ninja -C "$build" -j "$(nproc)" "$@" 2>&1 | while IFS= read -r line; do
  printf '%s\n' "$line" >&3
  [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
  case "${BASH_REMATCH[3]}" in
    "Re-checking globbed directories..." | "Re-running CMake...") continue ;;
  esac
  if [ "$terminal" = 1 ]; then
    printf '\rBuilding: step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
  elif [ "$steps" = 0 ]; then
    printf 'Building %s steps (their output goes to %s)...' "${BASH_REMATCH[2]}" "$log"
  fi
  steps=${BASH_REMATCH[2]}
done 3>"$log"
status=${PIPESTATUS[0]}
elapsed=$((SECONDS - start))
took="$((elapsed / 60)) min $((elapsed % 60)) s"
if [ "$steps" != 0 ]; then
  if [ "$terminal" = 1 ]; then
    printf '\r\033[K'
    [ "$status" != 0 ] || echo "Built $steps steps in $took"
  else
    # The line begun at the first step ends here.
    [ "$status" != 0 ] && printf '\n' || printf ' done in %s\n' "$took"
  fi
fi
if [ "$status" != 0 ]; then
  echo "The build failed; its whole output is in $log. What failed:"
  # Ninja's own errors (an unknown target, a missing file) name no step.
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | head -n 80
  else
    tail -n 20 "$log"
  fi
  exit "$status"
fi
exit 0
