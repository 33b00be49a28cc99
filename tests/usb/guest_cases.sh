# shellcheck shell=bash
# The cases of the USB guest suite (sourced by guest_suite.sh, with guest_lib.sh).
# shellcheck disable=SC2154  # castorel, sim, work and source_dir come from the suite.

# ---- cases with their own ports -------------------------------------------------------------

case_scan() {  # the monitor by its USB identity; an ACM gadget with another ID is not one
  sim_start monitor 1 sam7s256 || return
  other_acm_start other 2 0x1234 0x5678
  run_cli scan scan --json
  check "scan: exit 0" rc_is scan 0
  check "scan lists the monitor ${TTY[monitor]}" has scan.out "{\"port\":\"${TTY[monitor]}\"}"
  check "scan skips the other ACM device ${TTY[other]}" lacks scan.out "\"${TTY[other]}\""
  run_cli other info --port "${TTY[other]}"
  check "info refuses the other ACM device: a usage error" rc_is other 2
  check "info names the other ID" has other.err "1234:5678"
  other_acm_stop other
  sim_stop monitor
}

# case_chip CHIP MODEL BUS IMAGE_SIZE: info, read, verify and flash --backup, byte-exact.
case_chip() {
  local chip=$1 model=$2 bus=$3 size=$4 flash_size
  flash_size=$([ "$chip" = sam7s512 ] && echo 524288 || echo 262144)
  program_dir "$work/program" "$model" "$size" 5
  pattern_file "$work/before.bin" 20001 9
  sim_start before "$bus" "$chip" --flash-image "$work/before.bin" || return
  run_cli info info --port "${TTY[before]}"
  check "info: exit 0" rc_is info 0
  check "info names the chip" has info.out "AT91SAM7S${chip#sam7s}"
  run_cli read read --port "${TTY[before]}" "$work/read.bin"
  check "read: exit 0" rc_is read 0
  check "read: the whole flash" [ "$(stat -c %s "$work/read.bin" 2>/dev/null)" = "$flash_size" ]
  check "read: byte-exact" same_prefix "$work/before.bin" "$work/read.bin"
  check "read: the rest erased" erased_from "$work/read.bin" 20001
  run_cli verify verify --port "${TTY[before]}" --image "$work/before.bin" --json
  check "verify: equal" [ "$(json verify '.devices[0].comparison')" = equal ]
  run_cli flash flash --model "$model" --dir "$work/program" --port "${TTY[before]}" --backup "$work/backup.bin" \
    --restart-timeout 10
  check "flash: exit 0" rc_is flash 0
  check "flash: restart confirmed" has flash.out "Restarted as $model"
  check "backup: the flash before" cmp -s "$work/read.bin" "$work/backup.bin"
  sim_stop before
  check "flash: byte-exact in the chip" same_prefix "$work/program/firmware/${model}_2_0_0.bin" "$work/before.dump"
  sim_start after "$bus" "$chip" --flash-image "$work/before.dump" || return
  run_cli verify-after verify --port "${TTY[after]}" --model "$model" --dir "$work/program" --json
  check "verify after flash: equal" [ "$(json verify-after '.devices[0].comparison')" = equal ]
  run_cli verify-other verify --port "${TTY[after]}" --image "$work/before.bin" --json
  check "verify against another image: differs" [ "$(json verify-other '.devices[0].comparison')" = differs ]
  sim_stop after
}

# case_restart BUS RESTART MODEL REQUIRED_EXIT [SIM ARG...]: what came back after the reset, with
# and without --require-restart.
case_restart() {
  local bus=$1 restart=$2 model=$3 required=$4
  shift 4
  program_dir "$work/program" VI640 3001 1
  sim_start plain "$bus" sam7s256 "$@" || return
  run_cli plain flash --model VI640 --dir "$work/program" --port "${TTY[plain]}" --json --restart-timeout 4
  sim_stop plain
  check "without --require-restart: exit 0" rc_is plain 0
  check "restart: $restart" [ "$(json plain '.devices[0].restart')" = "$restart" ]
  check "restart model: $model" [ "$(json plain '.devices[0].restart_model')" = "$model" ]
  sim_start required "$bus" sam7s256 "$@" || return
  run_cli required flash --model VI640 --dir "$work/program" --port "${TTY[required]}" --restart-timeout 4 \
    --require-restart
  sim_stop required
  check "with --require-restart: exit $required" rc_is required "$required"
  check "the flash was written" has required.out "Firmware written and device reset."
}

# case_unplug BUS WHAT DROP_AFTER: the cable pulled in the middle of a write or a read, then the
# device back and the run again.
case_unplug() {
  local bus=$1 what=$2 drop=$3
  program_dir "$work/program" VI640 100001 3
  pattern_file "$work/before.bin" 100001 8
  sim_start pulled "$bus" sam7s256 --flash-image "$work/before.bin" --drop-after "$drop" || return
  if [ "$what" = write ]; then
    run_cli pulled flash --model VI640 --dir "$work/program" --port "${TTY[pulled]}" --json
  else
    run_cli pulled read --port "${TTY[pulled]}" "$work/read.bin" --json
  fi
  check "the $what ends within 30 s" took_under pulled 30
  check "the $what fails: exit 1" rc_is pulled 1
  check "no false success" [ "$(json pulled '.devices[0].ok')" != true ]
  check "the error is told" [ -s "$work/pulled.err" ]
  if [ "$what" = write ]; then
    check "the record is written" [ "$(jq -r '.result' "$work/state/castorel/history.jsonl" | tail -n 1)" != 0 ]
  else
    check "no partial file" [ ! -e "$work/read.bin" ]
  fi
  sim_stop pulled
  # The device back, with what the flash held when the cable went.
  sim_start back "$bus" sam7s256 --flash-image "$work/pulled.dump" || return
  if [ "$what" = write ]; then
    run_cli retry flash --model VI640 --dir "$work/program" --port "${TTY[back]}" --no-confirm
    sim_stop back
    check "retry: exit 0" rc_is retry 0
    check "retry: byte-exact" same_prefix "$work/program/firmware/VI640_2_0_0.bin" "$work/back.dump"
  else
    run_cli retry read --port "${TTY[back]}" "$work/read.bin" --force
    sim_stop back
    check "retry: exit 0" rc_is retry 0
    check "retry: byte-exact" cmp -s "$work/read.bin" "$work/back.dump"
    check "retry: what the chip held" same_prefix "$work/before.bin" "$work/read.bin"
  fi
}

# ---- cases that look at every device ------------------------------------------------------

case_names() {  # /dev/serial/by-id and by-path names, shown and recorded as given
  program_dir "$work/program" VI640 3001 2
  sim_start named 1 sam7s256 || return
  local by_id=/dev/serial/by-id/usb-03eb_6124-if00 by_path
  udevadm settle
  by_path=$(find /dev/serial/by-path -name '*dummy_hcd.*-usb-0:1:1.0' -lname "*/${TTY[named]##*/}" | head -n 1)
  check "udev made $by_id" [ "$(readlink -f "$by_id")" = "${TTY[named]}" ]
  check "udev made a by-path name" [ -n "$by_path" ]
  run_cli info info --port "$by_id"
  check "info by id: exit 0" rc_is info 0
  check "info shows the name as given" has info.out "$by_id"
  run_cli flash flash --model VI640 --dir "$work/program" --port "$by_path" --json --restart-timeout 4
  check "flash by path: exit 0" rc_is flash 0
  check "flash shows the name as given" [ "$(json flash '.devices[0].port')" = "$by_path" ]
  check "restart confirmed through the link" [ "$(json flash '.devices[0].restart')" = confirmed ]
  check "the record names the port as given" [ "$(jq -r '.device' "$work/state/castorel/history.jsonl" | tail -n 1)" = "$by_path" ]
  sim_stop named
}

case_wait() {  # --wait for a device that enumerates 2 s later
  program_dir "$work/program" VI640 3001 4
  XDG_STATE_HOME=$work/state run_cli waited flash --model VI640 --dir "$work/program" --wait=60 --no-confirm &
  local cli=$!
  sleep 2
  sim_start late 1 sam7s256 || return
  wait "$cli"
  sim_stop late
  check "--wait: exit 0" rc_is waited 0
  check "--wait: said how to start update mode" [ -s "$work/waited.err" ]
  check "--wait: byte-exact" same_prefix "$work/program/firmware/VI640_2_0_0.bin" "$work/late.dump"
}

case_watch() {  # three devices one after another, two at once, one pulled mid-run
  program_dir "$work/program" VI640 30001 6
  "$castorel" flash --watch --model VI640 --dir "$work/program" --json --restart-timeout 5 \
    >"$work/watch.out" \
    2>"$work/watch.err" </dev/null &
  local watch=$! name
  sleep 1
  flashed() { [ "$(grep -c '"result_name":"success"' "$work/watch.out")" -ge "$1" ]; }
  # One after another on the same port, and a third on another.
  local count=0
  for name in first second; do
    sim_start "$name" 1 sam7s256 || return
    count=$((count + 1))
    check "watch flashed $name" wait_for "flashed $count" 60
    sim_stop "$name"
  done
  sim_start third 2 sam7s256 || return
  check "watch flashed third" wait_for "flashed 3" 60
  sim_stop third
  # Two at once, and one pulled mid-run.
  sim_start fourth 1 sam7s256
  sim_start fifth 2 sam7s256
  sim_start pulled 3 sam7s256 --drop-after 25
  check "watch flashed two at once" wait_for "flashed 5" 90
  sleep 2
  kill -TERM "$watch"
  wait "$watch"
  echo $? >"$work/watch.rc"
  for name in fourth fifth pulled; do sim_stop "$name"; done
  for name in first second third fourth fifth; do
    check "$name: byte-exact" same_prefix "$work/program/firmware/VI640_2_0_0.bin" "$work/$name.dump"
  done
  local lines
  lines=$(jq -c 'select(.devices) | .devices[]' "$work/watch.out" 2>/dev/null)
  check "five successes, one a device" [ "$(grep -c '"result_name":"success"' <<<"$lines")" = 5 ]
  check "the pulled one failed" [ "$(grep -c '"result_name":"port_lost"' <<<"$lines")" = 1 ]
  check "watch: exit 1 (one failed)" rc_is watch 1
  check "watch: a summary" jq -e 'select(.summary)' "$work/watch.out"
}

case_udev() {  # the package's rule on the monitor's tty and not on another ACM device
  local rule=/run/udev/rules.d/60-castorel.rules
  sim_start plugged 1 sam7s256 || return
  other_acm_start other 2 0x1234 0x5678
  udevadm settle
  check "before the rule: no uaccess" bash -c "! udevadm info ${TTY[plugged]} | grep -q uaccess"
  mkdir -p /run/udev/rules.d
  cp "$source_dir/debian/castorel.udev" "$rule"
  # What the package's postinst does for a port already plugged in.
  sh "$source_dir/debian/castorel.postinst" configure >"$work/postinst.out" 2>&1
  udevadm settle
  udevadm info "${TTY[plugged]}" >"$work/plugged.info"
  udevadm info "${TTY[other]}" >"$work/other.info"
  check "the re-trigger gave the plugged monitor uaccess" has plugged.info ":uaccess:"
  check "the re-trigger kept ModemManager away" has plugged.info "ID_MM_DEVICE_IGNORE=1"
  check "another ACM device: no uaccess" lacks other.info "uaccess"
  check "another ACM device: ModemManager not told" lacks other.info "ID_MM_DEVICE_IGNORE"
  # A monitor plugged in after the rule gets it from its add event.
  sim_start fresh 3 sam7s256 || return
  udevadm settle
  udevadm info "${TTY[fresh]}" >"$work/fresh.info"
  check "a new monitor: uaccess" has fresh.info ":uaccess:"
  # Without a login seat no ACL is granted: an unprivileged user cannot open the port; the ACL
  # that logind gives the seat's user for uaccess lets the tool in.
  XDG_STATE_HOME=$work/state setpriv --reuid=guest --regid=guest --clear-groups \
    "$castorel" info --port "${TTY[fresh]}" >"$work/noacl.out" 2>"$work/noacl.err"
  echo $? >"$work/noacl.rc"
  check "no seat, no ACL: the user is refused" rc_is noacl 1
  setfacl -m u:guest:rw "${TTY[fresh]}"
  chmod 0777 "$work"
  setpriv --reuid=guest --regid=guest --clear-groups env XDG_STATE_HOME="$work/guest-state" \
    "$castorel" info --port "${TTY[fresh]}" >"$work/acl.out" 2>"$work/acl.err"
  echo $? >"$work/acl.rc"
  check "with the seat's ACL the user opens it" rc_is acl 0
  rm -f "$rule"
  udevadm control --reload-rules
  other_acm_stop other
  sim_stop plugged
  sim_stop fresh
}
