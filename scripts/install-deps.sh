#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (as root, or via sudo).
#
#   bash scripts/install-deps.sh [--build | --tests]
#
# --build installs what the build needs, --tests the rest: the programs only
# the tests run (marked "tests" in the list), and Node.js for the tests'
# peers. Without either, everything.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
part=all
case "${1:-}" in
  --build) part=build ;;
  --tests) part=tests ;;
  "") ;;
  *) echo "usage: $0 [--build | --tests]" >&2; exit 2 ;;
esac
# The list's lines, "name [mark ...]", of this part.
listed() {
  grep -v '^\s*#' "$here/packages.txt" | awk -v part="$part" 'NF {
    tests = 0
    for (i = 2; i <= NF; i++) if ($i == "tests") tests = 1
    if (part == "all" || (part == "tests") == tests) print
  }'
}
mapfile -t wanted < <(listed | awk '{print $1}')
# Packages marked "no-recommends" go in without their recommends.
mapfile -t bare < <(listed | awk '{for (i = 2; i <= NF; i++) if ($i == "no-recommends") print $1}')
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
if [ "$part" != build ]; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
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
