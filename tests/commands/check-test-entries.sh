#!/bin/bash
# cmake/PontilTests.cmake's entries, on a project of the check's own with a
# stand-in GoogleTest program: an environment of two items reaches every
# entry whole, per case and per suite, and a suite named in CASES_OF has an
# entry per case beside the other suites' one each. ctest runs them, so the
# program itself sees what each entry gave it.
cmake_dir="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0
fail() { echo "$1"; status=1; }

mkdir -p "$tree/src"
# Lists two suites; run on a filter, it notes the filter and passes only
# with both variables set.
cat >"$tree/src/program.c" <<'PROGRAM'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--gtest_list_tests") == 0) {
            puts("One.\n  first\n  second\nTwo.\n  third\n  fourth");
            return 0;
        }
        if (strncmp(argv[i], "--gtest_filter=", 15) == 0) {
            FILE* record = fopen(getenv("RECORD"), "a");
            fprintf(record, "%s\n", argv[i] + 15);
            fclose(record);
        }
    }
    const char* a = getenv("FIRST");
    const char* b = getenv("SECOND");
    return a && b && strcmp(a, "1") == 0 && strcmp(b, "two words") == 0 ? 0 : 1;
}
PROGRAM
cat >"$tree/src/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(entries C)
include(GoogleTest)
enable_testing()
include($cmake_dir/PontilTests.cmake)
add_executable(cases program.c)
pontil_discover_tests(cases EACH_CASE ENVIRONMENT "FIRST=1;SECOND=two words")
add_executable(suites program.c)
pontil_discover_tests(suites ENVIRONMENT "FIRST=1;SECOND=two words" CASES_OF Two)
PROJECT
if ! cmake -S "$tree/src" -B "$tree/build" -G Ninja >"$tree/out" 2>&1 ||
  ! cmake --build "$tree/build" >>"$tree/out" 2>&1; then
  echo "the project did not build: $(cat "$tree/out")"
  exit 1
fi

ctest --test-dir "$tree/build" --show-only=json-v1 >"$tree/entries.json"
python3 - "$tree/entries.json" >"$tree/listed" <<'LIST'
import json, sys
for test in json.load(open(sys.argv[1]))["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    print(test["name"], "|", ";".join(properties.get("ENVIRONMENT", [])))
LIST
sort "$tree/listed" >"$tree/got"
printf '%s\n' "One.first | FIRST=1;SECOND=two words" "One.second | FIRST=1;SECOND=two words" \
  "Two.fourth | FIRST=1;SECOND=two words" "Two.third | FIRST=1;SECOND=two words" \
  "suites:One.* | FIRST=1;SECOND=two words" "suites:Two.fourth | FIRST=1;SECOND=two words" \
  "suites:Two.third | FIRST=1;SECOND=two words" | sort >"$tree/expected"
cmp -s "$tree/got" "$tree/expected" ||
  fail "the entries or their environments are not as given: $(cat "$tree/got")"

RECORD="$tree/record" ctest --test-dir "$tree/build" --output-on-failure >"$tree/out" 2>&1 ||
  fail "an entry's program did not see its whole environment: $(cat "$tree/out")"
sort "$tree/record" >"$tree/ran"
printf '%s\n' One.first One.second Two.third Two.fourth "One.*" Two.third Two.fourth |
  sort >"$tree/filters"
cmp -s "$tree/ran" "$tree/filters" || fail "the entries ran other filters: $(cat "$tree/ran")"
exit $status
