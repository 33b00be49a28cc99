# shellcheck shell=bash
# Starting and stopping castorel-sim from a shell script; sourced, not run.
#
#   sim_start <castorel-sim> <ready file> <log file> [options...]
#       starts a simulator in the background with the options and waits (up to 10 s) until it
#       has written its port line to <ready file>; on failure prints the log and returns 1.
#       Several may run at once.
#   sim_stop
#       stops every simulator started here, by PID (TERM, then KILL after 5 s), and waits for
#       them; each writes its flash dump as it ends. Does nothing when none runs.

sim_pids=()

sim_start() {
  local exe=$1 ready=$2 log=$3
  shift 3
  : >"$ready"
  "$exe" "$@" >"$ready" 2>>"$log" &
  local pid=$!
  sim_pids+=("$pid")
  local _
  for _ in $(seq 100); do
    [ -s "$ready" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "castorel-sim did not come up:" >&2
  cat "$log" >&2
  return 1
}

sim_stop() {
  local pid _
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${sim_pids[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  sim_pids=()
}
