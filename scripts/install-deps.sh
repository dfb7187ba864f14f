#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (as root, or via sudo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s.*//' | grep -v '^$')
# Packages marked "no-recommends" go in without their recommends.
mapfile -t bare < <(grep -v '^\s*#' "$here/packages.txt" | awk '$2 == "no-recommends" {print $1}')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm run the tests' protocol peers. The machine image may carry
# a Node.js with its own npm, which Debian's npm package conflicts with, so
# Debian's packages are only added for commands that are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
plain=()
lean=()
for p in "${missing[@]}"; do
  if printf '%s\n' "${bare[@]}" | grep -qx "$p"; then lean+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${plain[@]}"
[ ${#lean[@]} -eq 0 ] ||
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${lean[@]}"
