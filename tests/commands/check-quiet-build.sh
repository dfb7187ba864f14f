#!/bin/sh
# scripts/quiet-build.sh, as scripts/run.sh builds with it, on a small Ninja
# tree of the test's own whose steps print lines as compilers and Qt's tools
# do: none of them reaches the user, a build that did something takes one
# line (its progress redrawn in place on a terminal) and nothing is said
# when all is current; a failed step's output is shown, and the status is
# the build's.
quiet="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0
fail() { echo "$1"; status=1; }
cat >"$tree/build.ninja" <<'NINJA'
rule step
  command = echo "qmldir file not found at $out" && touch $out
  description = Making $out
rule broken
  command = echo "broken.c:1: error: it does not compile" && exit 1
  description = Compiling $out
build a: step
build b: step
build c: step a b
build bad: broken
NINJA
built_once() {  # WHAT OUTPUT CLOSING: one line, ending as CLOSING (a pattern) says
  lines=$(tr -d '\r' <"$2" | wc -l)
  [ "$lines" = 1 ] || fail "$1: $lines lines: $(cat -A "$2")"
  # What stays on the line: after the last carriage return and the clearing.
  tail -n 1 "$2" | sed 's/\r$//; s/.*\r//; s/^\x1b\[K//' | grep -q "$3" ||
    fail "$1: not the closing line: $(cat -A "$2")"
  ! grep -q 'qmldir\|Making' "$2" || fail "$1: the build's own lines were shown: $(cat -A "$2")"
  grep -q 'qmldir file not found' "$tree/build.log" || fail "$1: the log lacks the build's lines"
}

bash "$quiet" "$tree" c >"$tree/out" 2>&1 || fail "the build failed: $(cat "$tree/out")"
built_once "not on a terminal" "$tree/out" \
  '^Building 3 steps (their output goes to .*/build.log)\.\.\. done in [0-9]* min [0-9]* s$'
bash "$quiet" "$tree" c >"$tree/out" 2>&1 || fail "the current build failed: $(cat "$tree/out")"
[ ! -s "$tree/out" ] || fail "said something of a current build: $(cat -A "$tree/out")"

# On a terminal the progress is redrawn in place, and cleared at the end.
rm "$tree/a" "$tree/b" "$tree/c"
script -qec "bash '$quiet' '$tree' c" /dev/null >"$tree/out" 2>&1 ||
  fail "the build on a terminal failed: $(cat "$tree/out")"
built_once "on a terminal" "$tree/out" '^Built 3 steps in [0-9]* min [0-9]* s$'
grep -q "$(printf '\r')Building: step 3 of 3" "$tree/out" ||
  fail "no progress on a terminal: $(cat -A "$tree/out")"

bash "$quiet" "$tree" bad >"$tree/out" 2>&1 && fail "a failed build ended well"
grep -q 'broken.c:1: error: it does not compile' "$tree/out" ||
  fail "the failure was not shown: $(cat "$tree/out")"
# Ninja's own error names no failed step; it is shown all the same.
bash "$quiet" "$tree" no-such-target >"$tree/out" 2>&1 && fail "an unknown target built"
grep -q "unknown target 'no-such-target'" "$tree/out" ||
  fail "ninja's error was not shown: $(cat "$tree/out")"

# A tree whose build file is made again first, as CMake's is after a change
# of its lists: the line counts the build's steps, not the re-run's one.
cat >>"$tree/build.ninja" <<'NINJA'
rule rerun
  command = touch build.ninja
  description = Re-running CMake...
  generator = 1
build build.ninja: rerun lists
NINJA
touch "$tree/lists"
rm "$tree/a" "$tree/b" "$tree/c"
bash "$quiet" "$tree" c >"$tree/out" 2>&1 || fail "the build after a re-run failed: $(cat "$tree/out")"
grep -q '^Building 3 steps' "$tree/out" || fail "not the build's steps: $(cat -A "$tree/out")"
exit $status
