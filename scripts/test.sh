#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test:
#   0. the format check (clang-format, the repository's .clang-format);
#   1. Release build, qmllint over every QML file, all tests;
#   2. ASan+UBSan build (clang-14, scripts/sanitizer-tree.sh) of the kit and
#      Qt-free code with its tests and the fuzz targets; the tests;
#   3. each fuzz target for a short bounded run (scripts/fuzz.sh), one per core at a time.
# The sanitizer tree builds at the lowest priority beside the release tests.
# PONTIL_FUZZ_SECONDS sets the length of each fuzz run (default 10).
# The Node.js protocol peers some tests compare against are installed from
# tests/node/package-lock.json into each build tree.
# A test that finds something missing from the machine (root, network
# namespaces, gmediarender, Chromium, curl, Xvfb, the Node peers, ...) fails
# here, naming itself and what is missing, instead of skipping
# (PONTIL_STRICT=1, tests/support/Needs.h); PONTIL_STRICT=0 lets them skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)
stage() { printf '\n=== %s (%ss)\n' "$1" "$(( $(date +%s) - start ))"; }

installer=
background=
# A failing stage ends the run: nothing is left building behind it, and an
# install under way is let finish, as one cut short leaves the package
# manager's work half done.
trap '[ -z "$background" ] || kill -- -"$background" 2>/dev/null; [ -z "$installer" ] || wait "$installer"' EXIT

stage "packages the build needs (scripts/install-deps.sh --build)"
bash scripts/install-deps.sh --build
# The programs only the tests run install while the tree builds (a fresh
# machine's downloads and unpacking beside the compiler), and are waited for
# before the first stage that runs any.
mkdir -p build
bash scripts/install-deps.sh --tests >build/install-tests.log 2>&1 &
installer=$!

jobs=$(nproc)
# Many tests spend most of their time waiting on peers, processes and
# timers, so twice as many run at once as there are cores; every test is
# made to pass on a machine loaded that way.
test_jobs=$((jobs * 2))
export PONTIL_STRICT=${PONTIL_STRICT:-1}

# Installs the pinned Node peers into BUILD_DIR/node-peers, never the source tree.
install_node_peers() {
  local dir="$1/node-peers"
  mkdir -p "$dir"
  cp tests/node/package.json tests/node/package-lock.json "$dir/"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
}

stage "format check (clang-format over every C++ file)"
bash scripts/check-format.sh

stage "release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
stage "the tests' own programs (installed beside the build)"
if ! wait "$installer"; then
  installer=
  cat build/install-tests.log
  echo "installing the tests' programs failed (its output is above)"
  exit 1
fi
installer=
stage "qmllint (every QML file; warnings fail)"
cmake --build build/release --target all_qmllint
stage "Node peers (npm ci from the lockfile)"
install_node_peers build/release

# The next tree builds at the lowest priority while a test stage runs: the
# tests spend most of their time waiting on peers, processes and timers, and
# the scheduler gives them the processor first whenever they want it, so the
# build takes only what they leave idle.
background_log=
in_background() {  # LOG COMMAND...: runs COMMAND niced in a process group of its own
  background_log=$1
  shift
  set -m
  nice -n 19 "$@" >"$background_log" 2>&1 &
  background=$!
  set +m
}
finish_background() {  # waits for it; its output is shown when it failed
  if ! wait "$background"; then
    cat "$background_log"
    echo "the build in the background failed (its output is above)"
    exit 1
  fi
  background=
}
bash scripts/sanitizer-tree.sh
install_node_peers build/asan
# The benchmarks (no test needs them) build after it, so that they are
# known to build.
in_background build/asan-build.log bash -c \
  'cmake --build build/asan -j "$1" && cmake --build build/release --target benches -j "$1"' _ "$jobs"
stage "release tests (the sanitizer tree builds beside them at the lowest priority)"
ctest --test-dir build/release --output-on-failure -j "$test_jobs"

stage "sanitizer build (kit and fuzz targets) and the benchmarks, what is left of it"
finish_background
stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$test_jobs"

stage "fuzz (scripts/fuzz.sh)"
bash scripts/fuzz.sh
stage "all done"
