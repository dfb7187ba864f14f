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
# Ninja knows what is stale; it does nothing when the program is current.
cmake --build "$build" -j "$(nproc)" --target pontil pontil-ctl pontil-browser-host

# The desktop entry for this user: Pontil opens pontil: links (a later
# `pontil URL` hands them to the running one). It also offers itself for
# tel: links, but which program dials stays the user's choice.
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
install -m 0644 "$build/com.varnholt.pontil.desktop" "$apps/"
xdg-mime default com.varnholt.pontil.desktop x-scheme-handler/pontil
update-desktop-database "$apps" 2>/dev/null || true
# Its icon and the tray icon, in the user's icon theme folder.
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons"
mkdir -p "$icons"
cp -r "$build/icons/hicolor" "$icons/"
gtk-update-icon-cache -q "$icons/hicolor" 2>/dev/null || true
# The session bus starts Pontil by this file when the browser extension asks
# for it through the browser host.
services="${XDG_DATA_HOME:-$HOME/.local/share}/dbus-1/services"
mkdir -p "$services"
install -m 0644 "$build/com.varnholt.pontil.service" "$services/"

exec "$program" "$@"
