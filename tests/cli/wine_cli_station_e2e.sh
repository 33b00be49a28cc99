#!/usr/bin/env bash
# castorel-cli.exe under Wine: flash --wait and info --wait for a device that comes later, a wait
# that runs out or is stopped, and flash --watch (with --backup) over COM9 and COM10 whose
# simulators come and go (the links stay
# in dosdevices; a port whose simulator is gone does not open, so the scan does not list it).
#   wine_cli_station_e2e.sh <castorel-cli.exe> <castorel-sim> <applet> <source dir>
# Exit 77 (skipped) when the native simulator has not been built.
set -uo pipefail
exe=$1 sim=$2 applet=$3 source=$4

if [ ! -x "$sim" ]; then
  echo "skipped: no native castorel-sim at $sim (build the native tree first)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/castorel-wine-station.XXXXXX")
. "$source/scripts/simulator.sh"
. "$source/scripts/wine-test-session.sh"
com10=
runner=
cleanup() {
  [ -z "$runner" ] || kill_tree "$runner" 2>/dev/null
  sim_stop
  [ -z "$com10" ] || rm -f "$com10"
  wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

wine_session_use "$work" || exit 1
link=${CASTOREL_COM9_LINK:?the Wine session names no COM9 link}
com10=$WINEPREFIX/dosdevices/com10
ln -sfn "$work/com10-link" "$com10"

# start_sim <link> <dump> <extra args...>; the simulator's PID in $last_sim.
start_sim() {
  local at=$1 dump=$2
  shift 2
  mkdir -p "$(dirname "$at")"
  rm -f "$dump"
  sim_start "$sim" "$dump.ready" "$dump.log" --chip sam7s512 --link "$at" --dump "$dump" "$@" || return 1
  last_sim=${sim_pids[-1]}
}
# stop_sim <pid>: that simulator alone, as a device is unplugged (its link goes, its dump stays).
stop_sim() {
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# As installed: the setup's program and uninstaller mark the folder above bin\ as the installation.
mkdir -p "$work/inst/bin" "$work/inst/applets" "$work/elsewhere"
cp "$exe" "$work/inst/bin/castorel-cli.exe"
cp "$applet" "$work/inst/applets/"
: >"$work/inst/Castorel.exe"
: >"$work/inst/Uninstall.exe"
winpath() { echo "Z:${1//\//\\}"; }
# start_cli <args...>: in the background, stdout to $work/out, stderr to $work/err; PID in $runner.
start_cli() {
  rm -f "$work/out" "$work/err"
  (cd "$work/elsewhere" && LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=120 \
    exec bash "$source/scripts/wine-run" "$work/inst/bin/castorel-cli.exe" "$@" >"$work/out" 2>"$work/err") &
  runner=$!
}
# end_cli: waits for the background run; its exit code in $code.
end_cli() {
  wait "$runner"
  code=$?
  runner=
}
# until_seen <file> <pattern> <what>: waits up to 30 s for the pattern.
until_seen() {
  local _
  for _ in $(seq 300); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$3: never saw '$2'"
  return 1
}
lines_of() { grep -c '"format"' "$work/out" 2>/dev/null || true; }
ctrl_c() { pkill -INT -f "^$work/inst/bin/castorel-cli.exe" || fail "$1: no process to signal"; }

status=0
fail() { echo "FAILED: $*"; echo "--- stdout"; cat "$work/out" 2>/dev/null; echo "--- stderr"; cat "$work/err" 2>/dev/null; status=1; }
expect_code() { [ "$2" -eq "$1" ] || fail "$3: exit code $2, expected $1"; }
schema_python=/usr/bin/python3
[ -x "$schema_python" ] || schema_python=python3
history_file() { find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Castorel/history.jsonl' 2>/dev/null | head -1; }
history_lines() { local h; h=$(history_file); if [ -n "$h" ]; then wc -l <"$h"; else echo 0; fi; }

image="$work/VI640_2_0_0.bin"
head -c 40001 /dev/urandom >"$image"
export CASTOREL_SAMBA_PORTS="COM9;COM10"

# --- --wait: the device comes 2 s after the tool began waiting ---
start_cli flash --wait=60 --image "$(winpath "$image")"
until_seen "$work/err" "update mode" "--wait"
sleep 2
start_sim "$link" "$work/wait9.bin" || exit 1
end_cli
sim_stop
expect_code 0 $code "flash --wait"
[ "$(grep -c "update mode" "$work/err")" -eq 1 ] || fail "--wait: how to start update mode said more than once"
cmp -n 40001 "$image" "$work/wait9.bin" || fail "--wait: the flash differs from the image"
echo "wait: done"

# --- info --wait: the same wait, then the device is read ---
start_cli info --wait=60 --json
until_seen "$work/err" "update mode" "info --wait"
sleep 2
start_sim "$link" "$work/info9.bin" || exit 1
end_cli
sim_stop
expect_code 0 $code "info --wait"
grep -q '"port":"COM9"' "$work/out" || fail "info --wait: COM9 not read"
echo "info wait: done"

# --- none in time: 3; Ctrl+C while waiting: 130 at once; neither records anything ---
before=$(history_lines)
start_cli flash --wait=2 --port COM10 --image "$(winpath "$image")"
end_cli
expect_code 3 $code "flash --wait=2 with nothing there"
grep -q "COM10 did not appear within 2 seconds" "$work/err" || fail "--wait=2: no word of the time"
start_cli flash --wait --image "$(winpath "$image")"
until_seen "$work/err" "Ctrl+C gives up" "--wait Ctrl+C"
ctrl_c "--wait Ctrl+C"
end_cli
expect_code 130 $code "Ctrl+C while waiting"
[ "$(history_lines)" -eq "$before" ] || fail "a wait without a device left a record"
echo "wait ends: done"

# --- --watch: COM9, then COM10 with a programming fault, COM9 unplugged and plugged in again ---
start_cli flash --watch --json --image "$(winpath "$image")"
until_seen "$work/err" "Station: writing" "--watch"
start_sim "$link" "$work/watch9.bin" || exit 1
sim9=$last_sim
for _ in $(seq 300); do [ "$(lines_of)" -ge 1 ] && break; sleep 0.1; done
start_sim "$work/com10-link" "$work/watch10.bin" --prog-error-page 3 || exit 1
for _ in $(seq 300); do [ "$(lines_of)" -ge 2 ] && break; sleep 0.1; done
sleep 2  # four scans while both stay attached
[ "$(lines_of)" -eq 2 ] || fail "--watch: a device that stayed was flashed again"
stop_sim "$sim9"
cmp -n 40001 "$image" "$work/watch9.bin" || fail "--watch: COM9's first flash differs from the image"
sleep 1.5
start_sim "$link" "$work/watch9.bin" || exit 1
for _ in $(seq 300); do [ "$(lines_of)" -ge 3 ] && break; sleep 0.1; done
ctrl_c "--watch"
end_cli
sim_stop
expect_code 1 $code "--watch with a failed device"
"$schema_python" "$source/tests/cli/check_output_schema.py" "$source/packaging/castorel-output.schema.json" station \
  <"$work/out" || fail "--watch --json: not the schema's station lines"
python3 - "$work/out" <<'EOF' || fail "--watch --json lines"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
assert len(lines) == 4, lines
runs = [(l["devices"][0]["port"], l["devices"][0]["result"]) for l in lines[:3]]
assert runs == [("COM9", "0x00000000"), ("COM10", "0x00000018"), ("COM9", "0x00000000")], runs
summary = lines[3]["summary"]
assert (summary["devices"], summary["done"], summary["failed"], summary["interrupted"]) == (3, 2, 1, 0), summary
assert summary["stopped_by"] == "Ctrl+C", summary
EOF
cmp -n 40001 "$image" "$work/watch9.bin" || fail "--watch: COM9's second flash differs from the image"
grep -q "COM10: Programming failed" "$work/err" || fail "--watch: the failed device is not explained on stderr"
echo "watch: done"

# --- --watch --backup FOLDER: the device's flash saved before its run, named by its port ---
mkdir -p "$work/backups"
head -c 3000 /dev/urandom >"$work/before.bin"
start_cli flash --watch --backup "$(winpath "$work/backups")" --json --image "$(winpath "$image")"
until_seen "$work/err" "Station: writing" "--watch --backup"
start_sim "$link" "$work/backup9.bin" --flash-image "$work/before.bin" || exit 1
for _ in $(seq 300); do [ "$(lines_of)" -ge 1 ] && break; sleep 0.1; done
ctrl_c "--watch --backup"
end_cli
sim_stop
expect_code 0 $code "--watch --backup"
saved=$(find "$work/backups" -name '*-COM9.bin')
[ "$(echo "$saved" | grep -c .)" -eq 1 ] || fail "--watch --backup: not one <time>-COM9.bin: $(ls "$work/backups")"
[ -n "$saved" ] && { cmp -n 3000 "$work/before.bin" "$saved" || fail "--watch --backup: the backup differs from the flash"; }
[ -n "$saved" ] && [ "$(stat -c %s "$saved")" -eq 524288 ] || fail "--watch --backup: not the whole flash"
grep -q '"backup_file":' "$work/out" || fail "--watch --backup: the line names no backup"
cmp -n 40001 "$image" "$work/backup9.bin" || fail "--watch --backup: the flash differs from the image"
echo "watch backup: done"

exit $status
