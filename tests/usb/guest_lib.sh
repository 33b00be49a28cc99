# shellcheck shell=bash
# Helpers for the cases that run in the USB guest (sourced by guest_suite.sh). Each case runs in
# a subshell of its own with a work folder ($work) and its own USB buses; a failed check is a
# line in $work/failures.

# shellcheck disable=SC2154  # castorel, sim, work and program come from the suite.

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if ! "$@"; then echo "FAIL: $what" >>"$work/failures"; fi
}

has() { grep -qF -- "$2" "$work/$1"; }         # has FILE TEXT
lacks() { ! grep -qF -- "$2" "$work/$1"; }     # lacks FILE TEXT
rc_is() { [ "$(cat "$work/$1.rc")" = "$2" ]; } # rc_is RUN CODE
json() { jq -r "$2" "$work/$1.out"; }          # json RUN FILTER
erased_from() { python3 -c 'import sys; sys.exit(any(b != 0xFF for b in open(sys.argv[1], "rb").read()[int(sys.argv[2]):]))' "$1" "$2"; }
same_prefix() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2"; }  # same_prefix SHORT LONG

# The controller whose host bus is BUS (dummy_hcd pairs dummy_udc.N with dummy_hcd.N).
controller_of_bus() {
  local udc
  for udc in /sys/class/udc/dummy_udc.*; do
    [ -d "/sys/devices/platform/dummy_hcd.${udc##*.}/usb$1" ] && { basename "$udc"; return 0; }
  done
  return 1
}

# sim_start NAME BUS CHIP [ARG...]: a simulator as a gadget on bus BUS; TTY[NAME] is its host tty.
declare -A PID TTY
sim_start() {
  local name=$1 bus=$2 chip=$3
  shift 3
  "$sim" --chip "$chip" --usb-gadget --usb-path "$bus-1" --dump "$work/$name.dump" "$@" \
    >"$work/$name.sim.out" 2>"$work/$name.sim.err" &
  PID[$name]=$!
  for _ in $(seq 300); do
    [ -s "$work/$name.sim.out" ] && break
    kill -0 "${PID[$name]}" 2>/dev/null || break
    sleep 0.1
  done
  TTY[$name]=$(head -n 1 "$work/$name.sim.out")
  [ -n "${TTY[$name]}" ] || { echo "FAIL: simulator $name did not start: $(cat "$work/$name.sim.err")" >>"$work/failures"; return 1; }
}

# sim_stop NAME: SIGTERM; the simulator writes its dump and removes its gadget.
sim_stop() {
  kill -TERM "${PID[$1]}" 2>/dev/null || true
  wait "${PID[$1]}" 2>/dev/null || true
}

# run_cli NAME ARG...: castorel with a time limit; $work/NAME.{out,err,rc,seconds}.
run_cli() {
  local name=$1 start
  shift
  start=$(date +%s.%N)
  timeout -k 5 120 "$castorel" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo $? >"$work/$name.rc"
  awk -v end="$(date +%s.%N)" -v start="$start" 'BEGIN { print end - start }' >"$work/$name.seconds"
}
took_under() { awk -v t="$(cat "$work/$1.seconds")" -v limit="$2" 'BEGIN { exit !(t < limit) }'; }  # RUN SECONDS

# program_dir DIR MODEL SIZE OFFSET: a program folder whose firmware/ holds one image.
program_dir() {
  mkdir -p "$1/firmware"
  pattern_file "$1/firmware/$2_2_0_0.bin" "$3" "$4"
}
pattern_file() {  # pattern_file FILE SIZE OFFSET: bytes that differ page to page
  python3 -c 'import sys; n, s = int(sys.argv[2]), int(sys.argv[3]); open(sys.argv[1], "wb").write(bytes((i * 7 + s + i // 256) % 256 for i in range(n)))' \
    "$1" "$2" "$3"
}

# other_acm_start NAME BUS VID PID: a plain ACM gadget with another ID; TTY[NAME] is its host tty.
other_acm_start() {
  local name=$1 bus=$2 gadget=/sys/kernel/config/usb_gadget/other-$1 udc
  udc=$(controller_of_bus "$bus") || { echo "FAIL: no controller on bus $bus" >>"$work/failures"; return 1; }
  mkdir "$gadget"
  echo "$3" >"$gadget/idVendor"
  echo "$4" >"$gadget/idProduct"
  mkdir "$gadget/functions/acm.usb0" "$gadget/configs/c.1"
  ln -s "$gadget/functions/acm.usb0" "$gadget/configs/c.1/"
  echo "$udc" >"$gadget/UDC"
  for _ in $(seq 200); do
    TTY[$name]=$(ls "/sys/bus/usb/devices/$bus-1/$bus-1:1.0/tty" 2>/dev/null | head -n 1)
    [ -n "${TTY[$name]}" ] && [ -e "/dev/${TTY[$name]}" ] && break
    sleep 0.05
  done
  TTY[$name]=/dev/${TTY[$name]}
}
other_acm_stop() {
  local gadget=/sys/kernel/config/usb_gadget/other-$1
  echo >"$gadget/UDC"
  rm "$gadget/configs/c.1/acm.usb0"
  rmdir "$gadget/configs/c.1" "$gadget/functions/acm.usb0" "$gadget"
}

# wait_for TEST SECONDS: polls a command.
wait_for() {
  local limit=$2
  for _ in $(seq $((limit * 10))); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
