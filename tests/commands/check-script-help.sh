#!/bin/bash
# The developer's commands asked for --help say what they are for and how
# they are called, and start nothing: no build, no test, no load. Each runs
# from a copy of the scripts folder, beside commands that note being run.
scripts="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0
fail() { echo "$1"; status=1; }

mkdir -p "$tree/repo" "$tree/bin"
cp -r "$scripts" "$tree/repo/scripts"
for command in cmake ninja ctest taskset nice python3; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\n' "$command" "$tree" >"$tree/bin/$command"
done
chmod +x "$tree/bin/"*

# Script, a line its help must hold.
while IFS='|' read -r script purpose; do
  out=$(cd "$tree" && PATH="$tree/bin:$PATH" timeout 20 bash "repo/scripts/$script" --help 2>&1)
  code=$?
  [ "$code" -eq 0 ] || fail "$script --help exited $code: $out"
  grep -qF "$purpose" <<<"$out" || fail "$script --help does not say what it is for: $out"
  grep -qF "bash scripts/$script" <<<"$out" || fail "$script --help does not say how it is called: $out"
  [ ! -e "$tree/ran" ] || fail "$script --help started: $(cat "$tree/ran")"
  [ ! -e "$tree/repo/build" ] || fail "$script --help made a build folder"
  rm -f "$tree/ran"
done <<CASES
stress.sh|Runs the tests over and over under load
under-load.sh|Runs one command over and over on a few pinned cores
CASES
exit $status
