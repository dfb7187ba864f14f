#!/bin/bash
# The cores scripts/stress.sh tests and loads on (scripts/busy-loops.sh),
# started under an outer taskset on cores that do not begin at core 0: the
# lists it hands taskset name those cores only.
loops="$1"
status=0
fail() { echo "$1"; status=1; }

mapfile -t mine < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
  while IFS=- read -r from to; do seq "$from" "${to:-$from}"; done)
if [ "${#mine[@]}" -lt 2 ]; then
  echo "skipped: this check needs two cores to choose from"
  exit 0
fi
first=${mine[0]}
last=${mine[$((${#mine[@]} - 1))]}

# Under `taskset -c CPUS`, what EXPRESSION (a function of busy-loops.sh)
# prints.
under() {  # CPUS EXPRESSION
  taskset -c "$1" bash -c "source '$loops'; $2"
}

# Cores, expression, expected list. The two cores the kernel may list as a
# range ("4-5") when they are neighbours.
while IFS='|' read -r cpus expression expected; do
  got=$(under "$cpus" "$expression")
  [ "$got" = "$expected" ] || fail "under taskset -c $cpus, $expression gave '$got', not '$expected'"
done <<CASES
$last|cores_from 0|$last
$last|cores_from 1|
$last|first_cores 1|$last
$first,$last|cores_from 0|$first,$last
$first,$last|cores_from 1|$last
$first,$last|first_cores 1|$first
$first,$last|cores_from 2|
CASES

# What it gives taskset, taskset takes, and the pinned command stays there.
got=$(under "$last" 'taskset -c "$(cores_from 0)" sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status')
[ "$got" = "$last" ] || fail "a command pinned to cores_from 0 ran on '$got', not on core $last"

[ $status -eq 0 ] && echo "ok"
exit $status
