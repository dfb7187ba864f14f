#!/usr/bin/env bash
# Installs the Debian packages as the test command does, builds the program
# when it is missing or older than the sources, and starts it with the given
# arguments. Headless: QT_QPA_PLATFORM=offscreen bash scripts/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build=build/release
program=$build/pontil
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if [ ! -f "$program" ]; then
  echo "Building Pontil for the first time: every part of it is compiled, which takes a while" \
    "(tens of minutes on a two-core machine). Later runs build only what changed."
fi
# Ninja knows what is stale; it does nothing when the program is current.
bash scripts/quiet-build.sh "$build" pontil pontil-ctl pontil-browser-host pontil-share \
  pontil-widget

bash scripts/install-desktop.sh "$build"

exec "$program" "$@"
