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
deadline=$((SECONDS + wait))
# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout, given what is
# left of the bound), but gives up at once on the other locks it takes on
# the way while another apt holds them: the package lists' for an update,
# the downloaded packages' folder's for an install. Such a run is tried
# again, all within the same bound.
apt_get() {
  local out
  while ! out=$(DEBIAN_FRONTEND=noninteractive $sudo apt-get \
    -o "DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0))" "$@" 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || [ "$SECONDS" -ge "$deadline" ]; then
      echo "$out" >&2
      exit 100
    fi
    sleep 2
  done
  [ -z "$out" ] || echo "$out"
}
apt_get update -qq
plain=()
lean=()
for p in "${missing[@]}"; do
  if printf '%s\n' "${bare[@]}" | grep -qx "$p"; then lean+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || apt_get install -y -qq "${plain[@]}"
[ ${#lean[@]} -eq 0 ] || apt_get install -y -qq --no-install-recommends "${lean[@]}"
