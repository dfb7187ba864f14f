#!/usr/bin/env bash
# Configures build/asan: the ASan+UBSan tree of the kit and the Qt-free code,
# with their tests and the libFuzzer targets, compiled by clang-14 (it
# compiles the instrumented test programs about three times faster than g++).
# scripts/test.sh, scripts/fuzz.sh and scripts/stress.sh all use this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-14 CXX=clang++-14 cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPONTIL_KIT_ONLY=ON -DPONTIL_SANITIZE=ON -DPONTIL_FUZZ=ON -DPONTIL_BENCH=OFF >/dev/null
