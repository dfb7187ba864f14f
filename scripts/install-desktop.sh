#!/usr/bin/env bash
# Installs what the desktop needs to find Pontil, for this user, from a
# built tree (default build/release): the desktop entries of the program and
# the battery widget, the send-to command in each file manager's menu, the
# icons, and the session bus's service file. scripts/run.sh calls it; it
# builds nothing.
#
#   bash scripts/install-desktop.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
data="${XDG_DATA_HOME:-$HOME/.local/share}"

# Pontil opens pontil: links (a later `pontil URL` hands them to the running
# one). It also offers itself for tel: links, but which program dials stays
# the user's choice. "Phone battery" appears in the applications menu.
apps="$data/applications"
mkdir -p "$apps"
install -m 0644 "$build/com.varnholt.pontil.desktop" "$build/com.varnholt.pontil.widget.desktop" \
  "$apps/"
# "Send with Pontil" is no opener of files: an earlier install put it here,
# where the types it claimed made it the default opener of text files.
rm -f "$apps/com.varnholt.pontil.share.desktop"
xdg-mime default com.varnholt.pontil.desktop x-scheme-handler/pontil
update-desktop-database "$apps" 2>/dev/null || true
# "Send with Pontil" is offered where each file manager lists such commands,
# never as an opener of a file type: Thunar's "Send To" menu, which Thunar
# lists from a folder of its own; the scripts menus of GNOME Files and Caja,
# named after the script's file; Nemo's actions; Dolphin's service menus,
# which KIO runs only when they are executable.
sendto="$data/Thunar/sendto"
mkdir -p "$sendto"
install -m 0644 "$build/com.varnholt.pontil.share.desktop" "$sendto/"
for scripts in "$data/nautilus/scripts" "${XDG_CONFIG_HOME:-$HOME/.config}/caja/scripts"; do
  mkdir -p "$scripts"
  install -m 0755 "$build/send-with-pontil" "$scripts/Send with Pontil"
done
mkdir -p "$data/nemo/actions"
install -m 0644 "$build/com.varnholt.pontil.share.nemo_action" "$data/nemo/actions/"
mkdir -p "$data/kio/servicemenus"
install -m 0755 "$build/com.varnholt.pontil.share.servicemenu.desktop" \
  "$data/kio/servicemenus/com.varnholt.pontil.share.desktop"
# The app's icon and the tray icon, in the user's icon theme folder.
icons="$data/icons"
mkdir -p "$icons"
cp -r "$build/icons/hicolor" "$icons/"
gtk-update-icon-cache -q "$icons/hicolor" 2>/dev/null || true
# The session bus starts Pontil by this file when the browser extension, the
# widget or the send-to command asks for it.
services="$data/dbus-1/services"
mkdir -p "$services"
install -m 0644 "$build/com.varnholt.pontil.service" "$services/"
