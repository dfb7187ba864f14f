#!/bin/sh
# scripts/sanitizer-tree.sh on trees an older configuration left: one
# configured for g++ is made anew for clang-14, one configured without the
# fuzz targets takes them; either way the fuzz targets scripts/fuzz.sh
# builds are then targets of the tree.
sanitizer_tree="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0
fail() { echo "$1"; status=1; }
has_fuzz_targets() {
  grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$tree/CMakeCache.txt" ||
    fail "$1: the tree is not configured for clang-14"
  ninja -C "$tree" -t targets all >"$tree.targets" 2>&1 &&
    grep -q '^json_fuzz: ' "$tree.targets" || fail "$1: no fuzz target in the tree"
  rm -f "$tree.targets"
}

# What configuring for g++ leaves: the compiler is the cache's for good.
printf '%s\n' 'CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++' 'CMAKE_C_COMPILER:FILEPATH=/usr/bin/cc' \
  'PONTIL_FUZZ:BOOL=OFF' >"$tree/CMakeCache.txt"
bash "$sanitizer_tree" "$tree" || fail "a tree configured for g++ was not configured anew"
has_fuzz_targets "after a tree for g++"

cmake -DPONTIL_FUZZ=OFF "$tree" >/dev/null || fail "could not configure the tree without fuzz targets"
bash "$sanitizer_tree" "$tree" || fail "a tree without fuzz targets was not configured"
has_fuzz_targets "after a tree without fuzz targets"
exit $status
