# Busy loops that keep cores at full load, for reproducing a busy machine.
# Sourced by scripts/stress.sh and scripts/under-load.sh; not run alone.
#
#   start_busy_loops CPULIST COUNT   COUNT loops, each pinned to CPULIST
#   stop_busy_loops                  ends every loop started here
busy_loop_pids=()

start_busy_loops() {  # CPULIST COUNT
  local cpus=$1 count=$2 i
  for ((i = 0; i < count; i++)); do
    taskset -c "$cpus" sh -c 'while :; do :; done' &
    busy_loop_pids+=($!)
  done
}

stop_busy_loops() {
  [ "${#busy_loop_pids[@]}" -eq 0 ] && return 0
  kill "${busy_loop_pids[@]}" 2>/dev/null
  wait "${busy_loop_pids[@]}" 2>/dev/null
  busy_loop_pids=()
  return 0
}

# The cores this shell may run on, one number a line, from the kernel's
# list ("0-3,6" gives 0 1 2 3 6). A run pinned from outside (taskset) keeps
# to them: nproc counts them, but they need not start at core 0.
allowed_cores() {
  local list part
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  for part in ${list//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

# The allowed cores from the FIRST-th (from 0) to the last, as a taskset
# list ("" when none are left).
cores_from() {  # FIRST
  local allowed
  mapfile -t allowed < <(allowed_cores)
  [ "$1" -ge "${#allowed[@]}" ] && return 0
  (IFS=,; echo "${allowed[*]:$1}")
}

# The first COUNT allowed cores, as a taskset list.
first_cores() {  # COUNT
  local allowed
  mapfile -t allowed < <(allowed_cores)
  (IFS=,; echo "${allowed[*]:0:$1}")
}
