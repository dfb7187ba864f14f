#!/usr/bin/env bash
# Configures build/asan: the ASan+UBSan tree of the kit and the Qt-free code,
# with their tests and the libFuzzer targets, compiled by clang-14 (it
# compiles the instrumented test programs about three times faster than g++).
# scripts/test.sh, scripts/fuzz.sh and scripts/stress.sh all use this tree,
# and configure it each time: on a tree configured this way that takes a
# moment. A tree another compiler was configured for (g++, before the tree
# moved to clang) is made anew, since CMake keeps a tree's compiler; one
# configured with other options (without the fuzz targets) takes these.
#
#   bash scripts/sanitizer-tree.sh [TREE]   (default build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/asan}
cache="$tree/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?clang++-14$' "$cache"; then
  echo "$tree was configured for another compiler: configuring it anew for clang-14"
  rm -rf "$tree"
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPONTIL_KIT_ONLY=ON -DPONTIL_SANITIZE=ON -DPONTIL_FUZZ=ON -DPONTIL_BENCH=OFF >/dev/null
