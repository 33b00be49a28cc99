#!/usr/bin/env bash
# The Linux tool against the kernel's own USB stack: run inside scripts/usb-guest, with the
# simulator as configfs gadgets on dummy_hcd's full-speed controllers.
#   guest_suite.sh NATIVE_BUILD_DIR SOURCE_DIR [CASE...]
# Cases that name their own port run side by side, each on buses of its own; cases that look at
# every device (the /dev/serial names, --wait, --watch, the udev rule) run one at a time after.
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
shift 2
castorel=$build/cli/castorel
sim=$build/sim/castorel-sim
suite=/tmp/usb-suite
rm -rf "$suite"
mkdir -p "$suite"
[ -d /sys/kernel/config/usb_gadget ] || { echo "usb suite: not in the USB guest" >&2; exit 77; }

# udev as a system runs it, with the distribution's rules and none of ours yet.
export SYSTEMD_IGNORE_CHROOT=1
/lib/systemd/systemd-udevd --daemon 2>/dev/null
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle

# ---- the run ---------------------------------------------------------------------------------

# A case runs under a time limit in a shell of its own; timeout ends the whole process group.
case_limit=${CASTOREL_USB_CASE_LIMIT:-150}
run_case() {  # run_case NAME FUNCTION [ARG...]
  local name=$1
  shift
  (
    export work=$suite/$name castorel sim source_dir
    mkdir -p "$work/state"
    export XDG_STATE_HOME=$work/state
    start=$SECONDS
    # shellcheck disable=SC2016
    timeout -k 5 "$case_limit" bash -xc '. "$source_dir/tests/usb/guest_lib.sh"; . "$source_dir/tests/usb/guest_cases.sh"
      "$@"; for pid in "${PID[@]}"; do kill -TERM "$pid" 2>/dev/null; done; wait' case "$@" >"$work/trace" 2>&1
    rc=$?
    [ $rc -eq 124 ] && echo "FAIL: the case did not end within ${case_limit}s" >>"$work/failures"
    if [ -s "$work/failures" ]; then
      echo "usb case $name: FAILED ($((SECONDS - start)) s)"
      sed 's/^/  /' "$work/failures"
      echo "  --- the case's last steps"
      grep -v '^+* *\(local\|\[\|for\|sleep\|eval\|seq\|kill -0\|head\|(( \)' "$work/trace" | tail -n 25 | sed 's/^/  | /'
      for f in "$work"/*.out "$work"/*.err; do
        [ -s "$f" ] && { echo "  --- ${f#"$work"/}"; head -c 3000 "$f" | sed 's/^/  | /'; }
      done
      exit 1
    fi
    echo "usb case $name: ok ($((SECONDS - start)) s)"
  )
}

wanted() { [ ${#selected[@]} -eq 0 ] || [[ " ${selected[*]} " == *" $1 "* ]]; }
selected=("$@")
status=0
pids=()
side_by_side() {  # NAME FUNCTION [ARG...]
  wanted "$1" || return 0
  run_case "$@" | tee "$suite/$1.result" &
  pids+=($!)
}
one_at_a_time() {
  wanted "$1" || return 0
  run_case "$@" | tee "$suite/$1.result"
}

all_ended() {
  for pid in "${pids[@]}"; do wait "$pid"; done
  pids=()
}
# The kernel's gadget serial driver has 8 lines for every gadget together: each wave uses fewer.
side_by_side scan case_scan
side_by_side chip-256 case_chip sam7s256 VI640 3 70001
side_by_side chip-512 case_chip sam7s512 VI680 4 300001
side_by_side restart-confirmed case_restart 5 confirmed VI640 0
side_by_side restart-not-seen case_restart 6 "not seen" null 1 --runtime none
all_ended
side_by_side restart-other-model case_restart 7 confirmed VI680 1 --runtime 2fe3:0680
side_by_side restart-other-port case_restart 8 "not seen" null 1 --runtime-path 9-1
side_by_side unplug-write case_unplug 10 write 50
side_by_side unplug-read case_unplug 11 read 10
all_ended
one_at_a_time names case_names
one_at_a_time wait case_wait
one_at_a_time watch case_watch
one_at_a_time udev case_udev

for result in "$suite"/*.result; do
  grep -q ': ok (' "$result" || status=1
done
exit $status
