#!/bin/sh
# scripts/whole-programs.py, as scripts/stress.sh --whole runs it, on a ctest
# tree of the check's own laid out as the build's is: one program whose
# suites are entries of their own, with an environment and a working folder
# (the per-suite entries), one whose cases are (the per-case entries), and an
# entry that is no GoogleTest program. Each program runs once, with no
# filter and its disabled cases left out, where and as its entries ran; the other entry is left out; a
# case that fails only after another case of its program shows.
whole="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0
fail() { echo "$1"; status=1; }

mkdir -p "$tree/build" "$tree/work a" "$tree/work-b"
# A test program: writes down how it was run. Its second suite fails when
# the first ran before it in the same process.
cat >"$tree/suites" <<'PROGRAM'
#!/bin/sh
echo "suites|$(pwd)|$MARK|$*" >>"$RECORD"
case "$*" in
*--gtest_filter=*) exit 0 ;;
esac
echo "[  FAILED  ] Two.SeesWhatOneLeft (3 ms)"
exit 1
PROGRAM
cat >"$tree/cases" <<'PROGRAM'
#!/bin/sh
echo "cases|$(pwd)|$MARK|$*" >>"$RECORD"
PROGRAM
chmod +x "$tree/suites" "$tree/cases"
cat >"$tree/build/CTestTestfile.cmake" <<CTEST
add_test([=[suites:One.*]=] "$tree/suites" "--gtest_filter=One.*")
set_tests_properties([=[suites:One.*]=] PROPERTIES TIMEOUT 600 WORKING_DIRECTORY "$tree/work a" ENVIRONMENT "MARK=offscreen;OTHER=1")
add_test([=[suites:Two.*]=] "$tree/suites" "--gtest_filter=Two.*")
set_tests_properties([=[suites:Two.*]=] PROPERTIES TIMEOUT 900 WORKING_DIRECTORY "$tree/work a" ENVIRONMENT "MARK=offscreen;OTHER=1")
add_test([=[C.one]=] "$tree/cases" "--gtest_filter=C.one" "--gtest_also_run_disabled_tests")
set_tests_properties([=[C.one]=] PROPERTIES TIMEOUT 600 WORKING_DIRECTORY "$tree/work-b")
add_test([=[C.two]=] "$tree/cases" "--gtest_filter=C.two" "--gtest_also_run_disabled_tests")
set_tests_properties([=[C.two]=] PROPERTIES TIMEOUT 600 WORKING_DIRECTORY "$tree/work-b")
add_test([=[plain.check]=] sh -c "echo plain >>\$RECORD")
CTEST

# The build's entries pass.
RECORD="$tree/record" ctest --test-dir "$tree/build" >"$tree/out" 2>&1 ||
  fail "the check's own tree fails: $(cat "$tree/out")"
rm -f "$tree/record"

python3 "$whole" "$tree/build" "$tree/whole" >"$tree/out" 2>&1 ||
  fail "the whole-program tree was not written: $(cat "$tree/out")"
RECORD="$tree/record" ctest --test-dir "$tree/whole" --output-on-failure >"$tree/out" 2>&1 &&
  fail "a program that fails whole passed: $(cat "$tree/out")"
sort "$tree/record" >"$tree/ran"
printf '%s\n' "cases|$tree/work-b||" \
  "suites|$tree/work a|offscreen|" >"$tree/expected"
cmp -s "$tree/ran" "$tree/expected" ||
  fail "not each program once, whole, where and as its entries ran: $(cat "$tree/ran")"
grep -q 'Test *#[0-9]*: suites \.*\**Failed' "$tree/out" ||
  fail "the program failing whole is not the one named: $(cat "$tree/out")"
grep -q '\[  FAILED  \] Two.SeesWhatOneLeft' "$tree/out" ||
  fail "its failed case is not shown: $(cat "$tree/out")"
# Its entries' time together.
ctest --test-dir "$tree/whole" --show-only=json-v1 |
  python3 -c 'import json, sys
t = {x["name"]: {p["name"]: p["value"] for p in x["properties"]} for x in json.load(sys.stdin)["tests"]}
sys.exit(0 if t["suites"]["TIMEOUT"] == 1500 and t["cases"]["TIMEOUT"] == 1200 else 1)' ||
  fail "the programs' time is not their entries' together"

# A tree with no test program says so.
mkdir -p "$tree/empty"
echo 'add_test(plain.check true)' >"$tree/empty/CTestTestfile.cmake"
python3 "$whole" "$tree/empty" "$tree/none" >"$tree/out" 2>&1 &&
  fail "a tree without test programs gave a tree"
grep -q 'has no GoogleTest entries' "$tree/out" || fail "no reason given: $(cat "$tree/out")"
exit $status
