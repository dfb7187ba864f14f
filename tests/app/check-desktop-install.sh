#!/bin/sh
# Installs the desktop's files for a user of a fresh home, as scripts/run.sh
# does, and fails unless the desktop can find each of them: the program as
# the pontil: handler, "Send with Pontil" in the "Open With" lists and in
# Thunar's "Send To" menu, "Phone battery" in the applications menu, the
# icons and the session bus's service file.
install="$1"
build="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_DIRS=/usr/share
status=0
fail() { echo "$1"; status=1; }
bash "$install" "$build" || fail "the install script failed"
apps="$XDG_DATA_HOME/applications"
for entry in com.varnholt.pontil com.varnholt.pontil.share com.varnholt.pontil.widget; do
  [ -f "$apps/$entry.desktop" ] || fail "$entry.desktop is not in $apps"
  desktop-file-validate "$apps/$entry.desktop" || fail "$entry.desktop does not validate"
done
[ -f "$XDG_DATA_HOME/Thunar/sendto/com.varnholt.pontil.share.desktop" ] ||
  fail "the send-to entry is not in Thunar's Send To folder"
handler=$(xdg-mime query default x-scheme-handler/pontil)
[ "$handler" = com.varnholt.pontil.desktop ] || fail "pontil: links open with '$handler'"
grep -q '^text/plain=.*com.varnholt.pontil.share.desktop' "$apps/mimeinfo.cache" ||
  fail "text files are not offered to the send-to command"
[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/com.varnholt.pontil.svg" ] || fail "no app icon"
[ -f "$XDG_DATA_HOME/dbus-1/services/com.varnholt.pontil.service" ] || fail "no bus service file"
exit $status
