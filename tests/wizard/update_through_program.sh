#!/usr/bin/env bash
# Updates a simulated VI640 (an AT91SAM7S256 in its boot monitor) through Castorel.exe's
# firmware update wizard, then checks the chip's flash against the image.
#
#   update_through_program.sh [--no-build]
#   CASTOREL_WIN_BUILD_DIR   Windows tree (default build/win)
#   CASTOREL_BUILD_DIR       native tree with castorel-sim (default build/native)
#
# With $DISPLAY set the program opens on that display and a person presses the buttons;
# the check follows when the program is closed. Without it, the program runs on a virtual
# display and wizard_driver.exe walks it through the whole update, saving a screenshot of
# each wizard page.
#
# A private Wine session lives under <Windows tree>/run-session: its own prefix with the boot
# library registered, COM9 linked to the simulator and E: linked to a folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

if [ "${1:-}" != "--no-build" ]; then
  bash scripts/setup || exit 1
  bash scripts/build || exit 1
fi

win=$(realpath -m -- "${CASTOREL_WIN_BUILD_DIR:-$root/build/win}")
native=$(realpath -m -- "${CASTOREL_BUILD_DIR:-$root/build/native}")
sim_exe=$native/sim/castorel-sim
driver_exe=$win/tests/wizard/wizard_driver.exe
program=$win/program
sample=$win/sample
for needed in "$sim_exe" "$program/Castorel.exe" "$program/CastorelBoot.dll" "$program/GetNuvraDrives.dll" \
              "$program/applets/applet-flash-at91sam7s512.bin" "$sample/firmware"; do
  [ -e "$needed" ] || { echo "update: missing $needed (build first)" >&2; exit 1; }
done

user_display=${DISPLAY:-}
session=$win/run-session
work=$session/run
sim_pid=""
app_pid=""

stop_sim() {
  [ -n "$sim_pid" ] || return 0
  kill -TERM "$sim_pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
}
kill_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null
}
cleanup() {
  [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null && kill_tree "$app_pid"
  stop_sim
  bash "$root/scripts/wine-session" stop "$session" >/dev/null 2>&1
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "== Wine session in $session"
bash "$root/scripts/wine-session" start "$session" >/dev/null || { echo "update: no Wine session" >&2; exit 1; }
# shellcheck disable=SC1091
. "$session/wine-session.env"
windows_path() { echo "Z:$1" | tr / '\\'; }
timeout 60 "$WINELOADER" regsvr32 /s "$(windows_path "$program/CastorelBoot.dll")" ||
  { echo "update: cannot register the boot library" >&2; exit 1; }

# The sample folder with the program beside it: the program finds its data relative to it.
rm -rf "$work"
folder=$work/sample
mkdir -p "$folder"
cp -r "$sample/firmware" "$sample/updates" "$program/applets" "$folder/"
cp "$program/Castorel.exe" "$program/CastorelBoot.dll" "$program/GetNuvraDrives.dll" "$folder/"
dump=$work/flash.bin
shots=$work/screenshots
export CASTOREL_SAMBA_PORTS=COM9

start_sim() {
  # Real flash timing, so the progress bar moves at a speed a person can follow.
  "$sim_exe" --chip sam7s256 --realtime --link "$CASTOREL_COM9_LINK" --dump "$dump" \
    --report "$work/report.json" >"$work/sim.out" 2>"$work/sim.log" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && { echo "== Simulated VI640 (AT91SAM7S256) on COM9 -> $(cat "$work/sim.out")"; return 0; }
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "update: the simulator did not start" >&2
  cat "$work/sim.log" >&2
  exit 1
}

if [ -n "$user_display" ]; then
  start_sim
  echo "== Castorel.exe on display $user_display: choose VI640, press \"Update Firmware\", then \"Start\"."
  echo "   Close the program when done."
  ( cd "$folder" && DISPLAY=$user_display "$WINELOADER" Castorel.exe </dev/null >"$work/castorel.log" 2>&1 )
  status=$?
  [ $status -eq 0 ] || echo "update: Castorel.exe ended with status $status"
else
  [ -x "$driver_exe" ] || { echo "update: missing $driver_exe (build first)" >&2; exit 1; }
  mkdir -p "$shots"
  echo "== Castorel.exe on a virtual display ($DISPLAY), driven by wizard_driver.exe"
  ( cd "$folder" && CASTOREL_WINE_ENV=$session/wine-session.env CASTOREL_WINE_TIMEOUT=300 \
      bash "$root/scripts/wine-run" "$driver_exe" --model 640 --snapshots "$(windows_path "$shots")" update ) &
  app_pid=$!
  while kill -0 "$app_pid" 2>/dev/null; do
    for ready in "$shots"/*.ready; do
      [ -f "$ready" ] || continue
      page=$(basename "$ready" .ready)
      [ -f "$shots/$page.go" ] && continue
      import -window root "$shots/$page.png" 2>>"$work/import.log" && echo "   screenshot: $shots/$page.png"
      # The wait page waits for a device: the simulated one is switched on once it is pictured.
      [ "$page" = 1-wait-page ] && start_sim
      touch "$shots/$page.go"
    done
    sleep 0.1
  done
  wait "$app_pid"
  status=$?
  app_pid=""
  [ $status -eq 0 ] || echo "update: the driver reported a failure (status $status)"
fi
stop_sim  # writes the flash dump

echo
echo "== Device report"
cat "$work/report.json" 2>/dev/null
echo
# Which image the device now holds: the one whose bytes begin its flash.
written=""
for image in "$folder"/firmware/VI640*.bin; do
  size=$(stat -c %s "$image")
  [ -s "$dump" ] && cmp -s -n "$size" "$image" "$dump" && written=$image
done
if [ -z "$written" ]; then
  echo "VERDICT: FAILED - the device's flash holds none of the VI640 images"
  exit 1
fi
if [ -z "$user_display" ] && [ $status -ne 0 ]; then
  echo "VERDICT: FAILED - the flash holds $(basename "$written"), but the wizard did not behave as expected"
  exit 1
fi
echo "VERDICT: OK - the first $(stat -c %s "$written") bytes of the device's flash equal $(basename "$written")"
