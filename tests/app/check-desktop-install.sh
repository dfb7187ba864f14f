#!/bin/sh
# Installs the desktop's files for a user of a fresh home, as scripts/run.sh
# does, and fails unless the desktop can find each of them: the program as
# the pontil: handler, "Send with Pontil" in each file manager's menu
# (Thunar's "Send To", the scripts of GNOME Files and Caja, Nemo's actions,
# Dolphin's service menus), handing any file name over whole, and never
# among the applications, "Phone battery" in the applications menu, the
# icons and the session bus's service file. A text editor of the system's stays the
# default opener of text and unknown files, as the desktop's own tools
# (GIO, which file managers ask, and xdg-mime) read them.
install="$1"
build="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The system's folders are a tree of the test's own, with only the editor
# in it; no desktop is running, so xdg-mime reads the files themselves.
system="$home/system"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_DIRS="$system" XDG_CONFIG_DIRS="$home/system-config"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION DISPLAY WAYLAND_DISPLAY
status=0
fail() { echo "$1"; status=1; }

# GIO lists no entry whose program is missing.
[ -x "$build/pontil-share" ] || { echo "$build/pontil-share is not built"; exit 1; }
mkdir -p "$system/applications"
cat >"$system/applications/test-editor.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Test Editor
Exec=/bin/true %F
MimeType=text/plain;application/octet-stream;
ENTRY
update-desktop-database "$system/applications"
editor_is_default() {
  for type in text/plain application/octet-stream; do
    gio mime "$type" >"$home/gio.txt" 2>&1
    grep -q '^Default application for .*: test-editor.desktop$' "$home/gio.txt" ||
      fail "$1: GIO's default for $type is not the editor: $(cat "$home/gio.txt")"
    ! grep -q 'com.varnholt.pontil.share' "$home/gio.txt" ||
      fail "$1: GIO lists the send-to command for $type: $(cat "$home/gio.txt")"
    handler=$(xdg-mime query default "$type")
    [ "$handler" = test-editor.desktop ] || fail "$1: xdg-mime opens $type with '$handler'"
  done
}
editor_is_default "before the install"

bash "$install" "$build" || fail "the install script failed"
apps="$XDG_DATA_HOME/applications"
for entry in com.varnholt.pontil com.varnholt.pontil.widget; do
  [ -f "$apps/$entry.desktop" ] || fail "$entry.desktop is not in $apps"
  desktop-file-validate "$apps/$entry.desktop" || fail "$entry.desktop does not validate"
done
editor_is_default "after the install"
sendto="$XDG_DATA_HOME/Thunar/sendto/com.varnholt.pontil.share.desktop"
if [ -f "$sendto" ]; then
  desktop-file-validate "$sendto" || fail "the send-to entry does not validate"
  # Thunar offers an entry that names types only for files of exactly those.
  ! grep -q '^MimeType=' "$sendto" || fail "the send-to entry claims file types"
  grep -qx 'NoDisplay=true' "$sendto" || fail "the send-to entry shows in the applications menu"
else
  fail "the send-to entry is not in Thunar's Send To folder"
fi
[ ! -e "$apps/com.varnholt.pontil.share.desktop" ] ||
  fail "the send-to entry is among the applications"

# The other file managers' places for such commands: GNOME Files' and Caja's
# scripts (executable, named as their menus show them), Nemo's actions
# (Nemo leaves out an action without these keys) and Dolphin's service menus
# (KIO runs only an executable one).
gnome="$XDG_DATA_HOME/nautilus/scripts/Send with Pontil"
caja="$XDG_CONFIG_HOME/caja/scripts/Send with Pontil"
nemo="$XDG_DATA_HOME/nemo/actions/com.varnholt.pontil.share.nemo_action"
dolphin="$XDG_DATA_HOME/kio/servicemenus/com.varnholt.pontil.share.desktop"
for entry in "$gnome" "$caja" "$dolphin"; do
  [ -f "$entry" ] && [ -x "$entry" ] || fail "$entry is not there, or not executable"
done
if [ -f "$nemo" ]; then
  grep -qx '\[Nemo Action\]' "$nemo" || fail "Nemo's action has no [Nemo Action] group"
  for key in Name Exec Selection Extensions; do
    grep -q "^$key=" "$nemo" || fail "Nemo's action has no $key"
  done
else
  fail "Nemo's action is not in $XDG_DATA_HOME/nemo/actions"
fi
[ ! -f "$dolphin" ] || desktop-file-validate "$dolphin" ||
  fail "Dolphin's service menu does not validate"

# Each, run as its file manager runs it, hands exactly the picked files to
# pontil-share, whatever their names hold. No session bus is reachable, so
# pontil-share keeps its record and ends with 1; what it gathered lies in
# Attachments, each file in a folder of its own under its own name.
picked="$home/picked"
mkdir -p "$picked" "$home/run"
export XDG_RUNTIME_DIR="$home/run"
unset DBUS_SESSION_BUS_ADDRESS
tricky="-it's \"a\" \$(touch injected) \`touch injected\` x.txt"
plain=plain.txt
printf '%s' "$tricky" >"$picked/$tricky"
printf '%s' "$plain" >"$picked/$plain"
launch="$(dirname "$0")/../scripts/file_manager_launch.py"
gathered() {  # WHO STATUS
  [ "$2" = 1 ] && grep -q 'could not reach Pontil' "$home/share.log" ||
    fail "$1: pontil-share ended with $2: $(cat "$home/share.log")"
  count=0
  for kept in "$XDG_DATA_HOME"/Pontil/Shares/Attachments/*/*; do
    [ -f "$kept" ] || continue
    count=$((count + 1))
    name=${kept##*/}
    [ -f "$picked/$name" ] && cmp -s "$kept" "$picked/$name" ||
      fail "$1: pontil-share gathered '$name', which was not picked"
  done
  [ "$count" = 2 ] || fail "$1: pontil-share gathered $count files, not the 2 picked"
  [ ! -e "$picked/injected" ] || fail "$1: a file's name ran as a command"
  rm -rf "$XDG_DATA_HOME/Pontil/Shares" "$picked/injected"
}
# GNOME Files and Caja: the names, relative to the folder they run it in.
for script in "$gnome" "$caja"; do
  (cd "$picked" && "$script" "$tricky" "$plain") >"$home/share.log" 2>&1
  gathered "$script" $?
done
python3 "$launch" nemo "$nemo" "$picked/$tricky" "$picked/$plain" >"$home/share.log" 2>&1
gathered "Nemo's action" $?
python3 "$launch" desktop "$dolphin" "Desktop Action sendWithPontil" "$picked/$tricky" \
  "$picked/$plain" >"$home/share.log" 2>&1
gathered "Dolphin's service menu" $?
python3 "$launch" desktop "$sendto" "Desktop Entry" "$picked/$tricky" "$picked/$plain" \
  >"$home/share.log" 2>&1
gathered "Thunar's Send To entry" $?

# An install over one that put the entry among the applications takes it
# out again.
cp "$sendto" "$apps/com.varnholt.pontil.share.desktop"
printf 'MimeType=application/octet-stream;text/plain;\n' >>"$apps/com.varnholt.pontil.share.desktop"
update-desktop-database "$apps"
bash "$install" "$build" || fail "the install script failed over an earlier install"
editor_is_default "after an install over an earlier one"

handler=$(xdg-mime query default x-scheme-handler/pontil)
[ "$handler" = com.varnholt.pontil.desktop ] || fail "pontil: links open with '$handler'"
[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/com.varnholt.pontil.svg" ] || fail "no app icon"
[ -f "$XDG_DATA_HOME/dbus-1/services/com.varnholt.pontil.service" ] || fail "no bus service file"
exit $status
