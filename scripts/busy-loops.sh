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

# The cores from FIRST to the last as a taskset list ("" when none are left).
cores_from() {  # FIRST
  local last=$(($(nproc) - 1))
  [ "$1" -gt "$last" ] && return 0
  if [ "$1" -eq "$last" ]; then echo "$1"; else echo "$1-$last"; fi
}
