#!/usr/bin/env bash
# Drives wine_flash_e2e_test.exe: for each phase it starts the native castorel-sim on the
# Wine session's COM9 link, runs the phase's test under Wine, stops the simulator and, after a
# programming run, compares the simulator's flash with the image.
#   wine_flash_e2e.sh <test exe> <castorel-sim> <applet> <build dir> <source dir>
# Exit 77 (skipped) when the native simulator has not been built.
set -uo pipefail
exe=$1 sim=$2 applet=$3 source=$5  # $4, the build dir, is not needed

if [ ! -x "$sim" ]; then
  echo "skipped: no native castorel-sim at $sim (build the native tree first)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/castorel-wine-e2e.XXXXXX")
. "$source/scripts/simulator.sh"
. "$source/scripts/wine-test-session.sh"
cleanup() {
  sim_stop
  wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

wine_session_use "$work" || exit 1
link=${CASTOREL_COM9_LINK:?the Wine session names no COM9 link}

start_sim() {  # start_sim <extra args...>
  mkdir -p "$(dirname "$link")"
  rm -f "$work/flash.bin"
  sim_start "$sim" "$work/ready" "$work/sim.log" --chip sam7s256 --link "$link" --dump "$work/flash.bin" "$@"
}

run_phase() {  # run_phase <gtest name>
  CASTOREL_E2E_IMAGE=$work/image.bin CASTOREL_E2E_APPLET=$applet \
    bash "$source/scripts/wine-run" "$exe" --gtest_filter="WineFlash.$1"
}

head -c 70001 /dev/urandom >"$work/image.bin"
status=0

start_sim || exit 1
run_phase ConfiguredPortIsScannedAndTheRunWritesTheImage || status=1
sim_stop
if cmp -n 70001 "$work/image.bin" "$work/flash.bin"; then
  echo "flash holds the image"
else
  echo "FAILED: the simulator's flash differs from the image"; status=1
fi

start_sim --stall-after 79 || exit 1
run_phase StalledMonitorEndsTheRunWithATimeout || status=1
sim_stop

start_sim || exit 1
run_phase ASecondOpenerOfTheComPortIsTurnedAwayAsBusy || status=1
sim_stop

start_sim --link-rate 2000 || exit 1
run_phase AWriteToADeviceTakingBytesSlowlyEndsAtItsDeadline || status=1
sim_stop

run_phase AbsentDeviceIsNotScannedAndDoesNotOpen || status=1
exit $status
