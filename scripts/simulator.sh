# Starting and stopping castorel-sim from a shell script; sourced, not run.
#
#   sim_start <castorel-sim> <ready file> <log file> [options...]
#       starts the simulator in the background with the options, waits (up to 10 s) until it
#       has written its port line to <ready file>, and sets sim_pid; on failure prints the log
#       and returns 1
#   sim_stop
#       stops it by PID (TERM, then KILL after 5 s) and waits for it; it writes its flash dump
#       as it ends. Does nothing when no simulator runs.

sim_pid=""

sim_start() {
  local exe=$1 ready=$2 log=$3
  shift 3
  sim_stop
  : >"$ready"
  "$exe" "$@" >"$ready" 2>>"$log" &
  sim_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$ready" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "castorel-sim did not come up:" >&2
  cat "$log" >&2
  return 1
}

sim_stop() {
  [ -n "$sim_pid" ] || return 0
  kill -TERM "$sim_pid" 2>/dev/null
  local _
  for _ in $(seq 50); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
}
