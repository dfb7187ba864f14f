#!/bin/bash
# scripts/install-deps.sh against a package database and an apt of the
# check's own (a root folder, a local repository of one-file packages): a
# package another install is still setting up counts as there, only the
# missing ones of the part asked for (what the build needs, or the programs
# only the tests run) are asked for, and an install that finds the package manager
# held by another process (any lock apt takes on the way) waits for it and
# then installs.
deps="$1"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the install runs apt-get and dpkg as root"
  exit 0
fi
tree=$(mktemp -d)
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null
  rm -rf "$tree"
}
trap cleanup EXIT
status=0
fail() { echo "$1"; status=1; }

root="$tree/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/updates" "$admin/info" "$root/var/lib/apt/lists/partial" \
  "$root/var/cache/apt/archives/partial" "$root/var/log/apt" "$tree/repo" "$tree/empty" \
  "$tree/scripts" "$tree/bin"
touch "$admin/available" "$admin/info/pontil-probe-pending.list" "$admin/info/pontil-probe-half.list"
# What another install left half done, beside a package removed but for its
# configuration.
cat >"$admin/status" <<'STATUS'
Package: pontil-probe-pending
Status: install ok triggers-pending
Triggers-Pending: pontil-probe-trigger
Maintainer: Pontil tests <tests@invalid>
Architecture: all
Version: 1.0
Description: a package whose triggers another install has still to run

Package: pontil-probe-half
Status: install ok half-configured
Maintainer: Pontil tests <tests@invalid>
Architecture: all
Version: 1.0
Description: a package another install is still configuring

Package: pontil-probe-removed
Status: deinstall ok config-files
Maintainer: Pontil tests <tests@invalid>
Architecture: all
Version: 1.0
Config-Version: 1.0
Description: a package removed but for its configuration

STATUS
for name in pontil-probe pontil-probe-removed pontil-probe-lean; do
  mkdir -p "$tree/pkg/$name/DEBIAN" "$tree/pkg/$name/usr/share/$name"
  echo "$name" >"$tree/pkg/$name/usr/share/$name/mark"
  printf '%s\n' "Package: $name" "Version: 1.1" "Architecture: all" \
    "Maintainer: Pontil tests <tests@invalid>" "Description: one file" >"$tree/pkg/$name/DEBIAN/control"
  dpkg-deb -Zgzip --build "$tree/pkg/$name" "$tree/repo/${name}_1.1_all.deb" >/dev/null
done
(cd "$tree/repo" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null)
echo "deb [trusted=yes] file:$tree/repo ./" >"$tree/sources.list"
cat >"$tree/apt.conf" <<CONF
Dir::State "$root/var/lib/apt";
Dir::State::status "$admin/status";
Dir::Cache "$root/var/cache/apt";
Dir::Log "$root/var/log/apt";
Dir::Etc::SourceList "$tree/sources.list";
Dir::Etc::SourceParts "$tree/empty";
Dir::Etc::Parts "$tree/empty";
Dir::Etc::Preferences "$tree/empty/none";
Dir::Etc::PreferencesParts "$tree/empty";
DPkg::Options { "--root=$root"; "--admindir=$admin"; "--log=$root/dpkg.log"; };
DPkg::Pre-Invoke {};
DPkg::Post-Invoke {};
DPkg::Pre-Install-Pkgs {};
APT::Sandbox::User "root";
CONF
export APT_CONFIG="$tree/apt.conf" DPKG_ADMINDIR="$admin"

# The script as it is, beside a list of the probes.
cp "$deps" "$tree/scripts/install-deps.sh"
printf '%s\n' "# probes" pontil-probe pontil-probe-pending pontil-probe-half pontil-probe-removed \
  "pontil-probe-lean no-recommends tests" >"$tree/scripts/packages.txt"
# The Node.js commands are there; apt-get is the real one, and notes when
# an install starts.
printf '#!/bin/sh\n' >"$tree/bin/node"
printf '#!/bin/sh\n' >"$tree/bin/npm"
real_apt=$(command -v apt-get)
cat >"$tree/bin/apt-get" <<SHIM
#!/bin/sh
echo "\$*" >>"$tree/apt-calls"
case " \$* " in
*" update "*) touch "$tree/update-started" ;;
*" install "*) touch "$tree/install-started" ;;
esac
exec "$real_apt" "\$@"
SHIM
chmod +x "$tree/bin/"*
export PATH="$tree/bin:$PATH"

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# Another process holds the package lists' lock, the package manager's and
# the downloaded packages' folder's (as apt and dpkg take them, fcntl locks)
# from before the script starts: the first until a moment after the
# script's first update began, the second until a second after its first
# install began, the third a second longer, as another apt still
# downloading holds it. It notes whether anything was installed meanwhile.
python3 - "$root/var/lib/apt/lists/lock" "$admin/lock-frontend" \
  "$root/var/cache/apt/archives/lock" "$tree" <<'HOLD' &
import fcntl, os, subprocess, sys, time
lists, lock, archives, tree = sys.argv[1:5]
held = []
for path in (lists, lock, archives):
    held.append(open(path, "a"))
    fcntl.lockf(held[-1], fcntl.LOCK_EX)
open(os.path.join(tree, "held"), "w").close()
deadline = time.monotonic() + 300
def wait_for(name):
    while not os.path.exists(os.path.join(tree, name)) and time.monotonic() < deadline:
        time.sleep(0.05)
wait_for("update-started")
time.sleep(0.5)
held[0].close()
wait_for("install-started")
time.sleep(1)
state = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", "pontil-probe"],
                       capture_output=True, text=True).stdout
held[1].close()
time.sleep(1)
state += subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", "pontil-probe"],
                        capture_output=True, text=True).stdout
with open(os.path.join(tree, "while-held"), "w") as out:
    out.write(state or "absent")
HOLD
holder=$!
while [ ! -e "$tree/held" ] && kill -0 "$holder" 2>/dev/null; do sleep 0.05; done

bash "$tree/scripts/install-deps.sh" --build >"$tree/out" 2>&1 ||
  fail "the install failed: $(cat "$tree/out")"
wait "$holder"
holder=
asked() { sed -n 's/^installing: \([^(]*\) (.*/\1/p' "$tree/out"; }
[ "$(asked)" = "pontil-probe pontil-probe-removed" ] ||
  fail "not only the build's missing packages were asked for: '$(asked)' in $(cat "$tree/out")"
grep -q '^installing: .*waiting up to [0-9]* s' "$tree/out" ||
  fail "the wait for the package manager is not told: $(cat "$tree/out")"
[ "$(cat "$tree/while-held" 2>/dev/null)" = absent ] ||
  fail "something was installed while the lock was held: $(cat "$tree/while-held" 2>/dev/null)"
for name in pontil-probe pontil-probe-removed; do
  installed "$name" && [ -e "$root/usr/share/$name/mark" ] || fail "$name was not installed once the lock was free"
done
! installed pontil-probe-lean || fail "a program only the tests run came with the build's packages"

# Then the tests' programs, alone.
bash "$tree/scripts/install-deps.sh" --tests >"$tree/out" 2>&1 ||
  fail "the tests' install failed: $(cat "$tree/out")"
[ "$(asked)" = "pontil-probe-lean" ] ||
  fail "not only the tests' missing programs were asked for: '$(asked)' in $(cat "$tree/out")"
installed pontil-probe-lean && [ -e "$root/usr/share/pontil-probe-lean/mark" ] ||
  fail "the tests' program was not installed: $(cat "$tree/out")"
grep -q -- '--no-install-recommends.*pontil-probe-lean' "$tree/apt-calls" ||
  fail "the no-recommends package went in with its recommends: $(cat "$tree/apt-calls")"

# Once all is there, the script asks apt for nothing.
rm -f "$tree/apt-calls"
bash "$tree/scripts/install-deps.sh" >"$tree/out" 2>&1 || fail "a second run failed: $(cat "$tree/out")"
[ ! -e "$tree/apt-calls" ] || fail "a second run called apt-get: $(cat "$tree/apt-calls")"
exit $status
