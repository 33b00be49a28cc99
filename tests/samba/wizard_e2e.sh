#!/usr/bin/env bash
# One end-to-end test of the firmware update wizard: castorel-sim stands where the device's
# boot monitor stands (on COM9 of the Wine session), wizard_driver.exe walks Castorel.exe
# through the wizard, and the simulated flash is compared with the image afterwards.
#
#   wizard_e2e.sh <case> <build dir> <castorel-sim> <wizard_driver.exe>
#
# Uses the session named by $CASTOREL_WINE_ENV, or starts one for the build dir and stops it
# at the end. Everything started here is stopped by PID.
set -uo pipefail

[ $# -eq 4 ] || { echo "usage: wizard_e2e.sh <case> <build dir> <castorel-sim> <driver exe>" >&2; exit 2; }
case_name=$1
build=$(realpath -m -- "$2")
sim_exe=$3
driver_exe=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/simulator.sh"
. "$root/scripts/wine-test-session.sh"
program=$build/program
work=$build/tests/samba/work/$case_name

driver_pid=""
registered_changed=""

log() { echo "wizard_e2e[$case_name]: $*"; }
fail() { log "FAILED: $*"; exit 1; }

cleanup() {
  [ -n "$driver_pid" ] && kill -0 "$driver_pid" 2>/dev/null && kill_tree "$driver_pid"
  stop_sim
  [ -n "$registered_changed" ] && register_library >/dev/null 2>&1
  wine_session_end
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

wine_session_use --tree "$build" || fail "no Wine session"

windows_path() { echo "Z:$1" | tr / '\\'; }

register_library() {
  timeout 60 "$WINELOADER" regsvr32 /s "$(windows_path "$program/CastorelBoot.dll")"
}
unregister_library() {
  timeout 60 "$WINELOADER" regsvr32 /u /s "$(windows_path "$program/CastorelBoot.dll")"
}

# start_sim <dump file> <sim options...>: waits until the link is in place.
start_sim() {
  local dump=$1
  shift
  sim_stop
  sim_start "$sim_exe" "$work/sim.out" "$work/sim.log" --link "$CASTOREL_COM9_LINK" --dump "$dump" "$@" ||
    fail "castorel-sim did not come up"
}

# The simulator writes its flash dump as it ends.
stop_sim() { sim_stop; }

# An image of pseudo-random bytes, different for every case and size.
make_image() {  # make_image <file> <bytes>
  head -c "$2" /dev/urandom >"$1"
}

flash_bytes() { [ "$1" = sam7s512 ] && echo 524288 || echo 262144; }

# The flash as a fresh chip holds it: all erased.
erased_flash() {  # erased_flash <file> <chip>
  head -c "$(flash_bytes "$2")" /dev/zero | tr '\0' '\377' >"$1"
}

# expect_flash_holds <dump> <image> <chip>: the image from offset 0, the rest erased.
expect_flash_holds() {
  local expected=$work/expected-flash.bin size
  size=$(stat -c %s "$2")
  erased_flash "$expected" "$3"
  dd if="$2" of="$expected" conv=notrunc status=none
  [ -f "$1" ] || fail "the simulator wrote no flash dump"
  cmp -s "$1" "$expected" || fail "the flash does not hold the image ($(cmp "$1" "$expected" | head -n1))"
  log "flash holds the $size-byte image"
}

expect_flash_untouched() {  # expect_flash_untouched <dump> <chip>
  local erased=$work/erased-flash.bin
  erased_flash "$erased" "$2"
  [ -f "$1" ] || fail "the simulator wrote no flash dump"
  cmp -s "$1" "$erased" || fail "the flash was written although the run failed before writing"
  log "flash untouched"
}

# A failed run that was meant to stop in the middle of the write did write something.
expect_partly_written() {  # expect_partly_written <dump> <chip>
  local erased=$work/erased-flash.bin
  erased_flash "$erased" "$2"
  cmp -s "$1" "$erased" && fail "the failed run wrote nothing: the fault came before the write"
  log "the failed run left the flash partly written"
}

# The program folder as the user has it: program files, applets, firmware and updates.
make_fixture() {
  fixture=$work/fixture
  mkdir -p "$fixture/firmware" "$fixture/updates" "$fixture/applets"
  cp "$program/Castorel.exe" "$program/GetNuvraDrives.dll" "$fixture/"
  cp "$program/applets/applet-flash-at91sam7s512.bin" "$fixture/applets/"
  echo "base firmware" >"$fixture/updates/BT_1_2_3.DFU"
  echo "feature pack" >"$fixture/updates/FP_4_5_6.FPU"
  # An older image of each model too: the newest one is the one written.
  make_image "$fixture/firmware/VI640_3_0_7.bin" 1000
  make_image "$fixture/firmware/VI680_1_0_0.bin" 1000
}

# run_driver <driver arguments...>; with handoff steps, the function `on_handoff N` runs
# before run N of the driver.
run_driver() {
  local handoff=$work/handoff
  mkdir -p "$handoff"
  ( cd "$fixture" &&
    CASTOREL_SAMBA_PORTS=${samba_ports-COM9} CASTOREL_WINE_TIMEOUT=240 \
      bash "$root/scripts/wine-run" "$driver_exe" --handoff "$(windows_path "$handoff")" "$@" ) &
  driver_pid=$!
  local n=1
  while kill -0 "$driver_pid" 2>/dev/null; do
    if [ -f "$handoff/run-$n.ready" ]; then
      on_handoff "$n"
      touch "$handoff/run-$n.go"
      n=$((n + 1))
    fi
    sleep 0.1
  done
  wait "$driver_pid"
  local rc=$?
  driver_pid=""
  return $rc
}

# Nothing to change between runs unless a case says otherwise.
on_handoff() { :; }

# The program keeps no record of its runs: no history file anywhere in the prefix.
expect_no_history() {
  local found
  found=$(find "$WINEPREFIX/drive_c" -iname 'history.jsonl' 2>/dev/null)
  [ -z "$found" ] || fail "the program wrote a history: $found"
}

rm -rf "$work"
mkdir -p "$work"
find "$WINEPREFIX/drive_c" -iname 'history.jsonl' -exec rm -rf {} + 2>/dev/null
make_fixture
register_library || fail "cannot register the boot library"
dump=$work/flash.bin

case $case_name in
  update_vi640)
    # Two runs in one session: the second starts again at the wait page and writes again.
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 200003
    start_sim "$dump" --chip sam7s256
    run_driver --model 640 --version 3.1.2 --device '\usb\COM9' --chip-id 270B0940 update update || fail "driver"
    stop_sim
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  update_vi680)
    # Larger than the first plane, so both flash controllers are written.
    image=$fixture/firmware/VI680_2_0_1.bin
    make_image "$image" 400001
    start_sim "$dump" --chip sam7s512
    run_driver --model 680 --version 2.0.1 --device '\usb\COM9' --chip-id 270B0A40 update || fail "driver"
    stop_sim
    expect_flash_holds "$dump" "$image" sam7s512
    expect_no_history
    ;;
  cancel_during_run)
    # Real flash timing makes the run last long enough to try Cancel in the middle of it.
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 120001
    start_sim "$dump" --chip sam7s256 --realtime
    run_driver --model 640 update-cancel || fail "driver"
    stop_sim
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  cancel_while_waiting)
    # No boot monitor at first: the wait page keeps polling until Cancel. Then the device
    # turns up and a fresh wizard finds it.
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 5001
    on_handoff() { start_sim "$dump" --chip sam7s256; }
    run_driver --model 640 cancel-wait update || fail "driver"
    stop_sim
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  library_not_registered)
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 5001
    registered_changed=1
    unregister_library || fail "cannot unregister the boot library"
    start_sim "$dump" --chip sam7s256
    on_handoff() { register_library || fail "cannot register the boot library"; registered_changed=""; }
    run_driver --model 640 library-error update || fail "driver"
    stop_sim
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  page_messages)
    # The progress page's own handling of the run's notices; no run is started.
    make_image "$fixture/firmware/VI640_3_1_2.bin" 5001
    start_sim "$dump" --chip sam7s256
    run_driver --model 640 page-messages || fail "driver"
    stop_sim
    expect_flash_untouched "$dump" sam7s256
    expect_no_history
    ;;
  foreign_chip)
    make_image "$fixture/firmware/VI640_3_1_2.bin" 5001
    start_sim "$dump" --chip sam7s256 --chip-id 0x27080740
    run_driver --model 640 'error=Programming error: 0x2, 0x0' || fail "driver"
    stop_sim
    expect_flash_untouched "$dump" sam7s256
    expect_no_history
    ;;
  image_too_large)
    make_image "$fixture/firmware/VI640_3_1_2.bin" 262145
    start_sim "$dump" --chip sam7s256
    run_driver --model 640 'error=Programming error: 0xF003, 0x0' || fail "driver"
    stop_sim
    expect_flash_untouched "$dump" sam7s256
    expect_no_history
    ;;
  applet_missing)
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 70001
    mv "$fixture/applets/applet-flash-at91sam7s512.bin" "$work/applet.bin"
    start_sim "$dump" --chip sam7s256
    # The simulator writes its dump only as it ends: stop it to see what the failed run left.
    on_handoff() {
      stop_sim
      mv "$dump" "$work/flash-after-error.bin"
      expect_flash_untouched "$work/flash-after-error.bin" sam7s256
      start_sim "$dump" --chip sam7s256
      mv "$work/applet.bin" "$fixture/applets/applet-flash-at91sam7s512.bin"
    }
    run_driver --model 640 'error=Programming error: 0x4, 0x0' update || fail "driver"
    stop_sim
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  flash_page_error)
    # Page 300 refuses its data; the applet reports the controller's programming error. The
    # same chip, half written, is then programmed again without the fault.
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 200003
    start_sim "$dump" --chip sam7s256 --prog-error-page 300
    on_handoff() {
      stop_sim
      mv "$dump" "$work/flash-after-error.bin"
      start_sim "$dump" --chip sam7s256 --flash-image "$work/flash-after-error.bin"
    }
    run_driver --model 640 'error=Programming error: 0x18, 0x0' update || fail "driver"
    stop_sim
    expect_partly_written "$work/flash-after-error.bin" sam7s256
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  link_dropped)
    # The device goes away in the middle of the write; plugged in again, it is programmed
    # from the start.
    image=$fixture/firmware/VI640_3_1_2.bin
    make_image "$image" 200003
    start_sim "$dump" --chip sam7s256 --drop-after 108
    on_handoff() {
      stop_sim
      mv "$dump" "$work/flash-after-error.bin"
      start_sim "$dump" --chip sam7s256 --flash-image "$work/flash-after-error.bin"
    }
    # Under Wine a vanished pty shows as silence (the library's timeout, 0xE001) or as a failed
    # write (port lost, 0xE002), whichever the client meets first.
    run_driver --model 640 'error=Programming error: 0xE001, 0x0|Programming error: 0xE002, 0x0' update ||
      fail "driver"
    stop_sim
    expect_partly_written "$work/flash-after-error.bin" sam7s256
    expect_flash_holds "$dump" "$image" sam7s256
    expect_no_history
    ;;
  wrong_model)
    # The user picks the VI680 while a VI640 (a SAM7S256) is in update mode: its image does not
    # fit, and the box is string 104's text alone.
    image=$fixture/firmware/VI680_2_0_1.bin
    make_image "$image" 300001
    start_sim "$dump" --chip sam7s256
    run_driver --model 680 'error=Programming error: 0xF003, 0x0' || fail "driver"
    stop_sim
    expect_flash_untouched "$dump" sam7s256
    expect_no_history
    ;;
  no_firmware)
    # No image of the chosen model: the start says it cannot open the firmware file, and a
    # run then ends with "no firmware image".
    rm -f "$fixture"/firmware/VI640*.bin
    start_sim "$dump" --chip sam7s256
    run_driver --model 640 --no-image 'error=Programming error: 0x3, 0x0' ||
      fail "driver"
    stop_sim
    expect_flash_untouched "$dump" sam7s256
    expect_no_history
    ;;
  image_one_megabyte)
    # Far larger than either flash: the program still starts without a box, and the run, not
    # the document, turns the image away.
    make_image "$fixture/firmware/VI640_3_1_2.bin" 1048576
    start_sim "$dump" --chip sam7s256
    run_driver --model 640 'error=Programming error: 0xF003, 0x0' || fail "driver"
    stop_sim
    expect_flash_untouched "$dump" sam7s256
    expect_no_history
    ;;
  *)
    fail "unknown case"
    ;;
esac
log "PASSED"
