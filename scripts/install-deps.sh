#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (as root, or via sudo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s.*//' | grep -v '^$')
# Packages marked "no-recommends" go in without their recommends.
mapfile -t bare < <(grep -v '^\s*#' "$here/packages.txt" | awk '$2 == "no-recommends" {print $1}')
missing=()
for p in "${wanted[@]}"; do
  # Only a package whose files are not there is missing: one that another
  # install is still setting up (unpacked, half-configured, its triggers
  # pending) is there, and installing it again would only wait on that run.
  case "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" in
  installed | triggers-pending | triggers-awaited | half-configured | unpacked) ;;
  *) missing+=("$p") ;;
  esac
done
# Node.js and npm run the tests' protocol peers. The machine image may carry
# a Node.js with its own npm, which Debian's npm package conflicts with, so
# Debian's packages are only added for commands that are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The machine's own daily apt run may hold the package manager at boot:
# wait for it a bounded while rather than fail at once.
wait=600
echo "installing: ${missing[*]} (waiting up to $wait s for the package manager if it is busy)"
lock=(-o "DPkg::Lock::Timeout=$wait")
# apt-get update does not wait for the package lists' lock itself: it is
# tried again while another run holds that lock.
deadline=$((SECONDS + wait))
while ! out=$($sudo apt-get update -qq 2>&1); do
  if ! grep -q 'Could not get lock' <<<"$out" || [ "$SECONDS" -ge "$deadline" ]; then
    echo "$out" >&2
    exit 100
  fi
  sleep 2
done
[ -z "$out" ] || echo "$out"
plain=()
lean=()
for p in "${missing[@]}"; do
  if printf '%s\n' "${bare[@]}" | grep -qx "$p"; then lean+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${lock[@]}" "${plain[@]}"
[ ${#lean[@]} -eq 0 ] ||
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${lock[@]}" "${lean[@]}"
