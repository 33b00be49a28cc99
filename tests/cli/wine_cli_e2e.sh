#!/usr/bin/env bash
# castorel-cli.exe under Wine against the native castorel-sim on the session's COM9 (and a
# second simulator on COM10 for --all), run from an installation-like folder (bin\ and
# applets\) while the current folder is elsewhere.
#   wine_cli_e2e.sh <castorel-cli.exe> <castorel-sim> <applet> <source dir>
# Exit 77 (skipped) when the native simulator has not been built.
set -uo pipefail
exe=$1 sim=$2 applet=$3 source=$4

if [ ! -x "$sim" ]; then
  echo "skipped: no native castorel-sim at $sim (build the native tree first)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/castorel-wine-cli.XXXXXX")
. "$source/scripts/simulator.sh"
. "$source/scripts/wine-test-session.sh"
com10=
cleanup() {
  sim_stop
  if type unplant_monitors >/dev/null 2>&1; then unplant_monitors; fi
  [ -z "$com10" ] || rm -f "$com10"
  wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

wine_session_use "$work" || exit 1
link=${CASTOREL_COM9_LINK:?the Wine session names no COM9 link}
# A plain dosdevices link opens as a port; CASTOREL_SAMBA_PORTS makes the scan take it.
com10=$WINEPREFIX/dosdevices/com10
ln -sfn "$work/com10-link" "$com10"

start_sim() {  # start_sim <link> <dump> <extra args...>
  local at=$1 dump=$2
  shift 2
  mkdir -p "$(dirname "$at")"
  rm -f "$dump"
  sim_start "$sim" "$dump.ready" "$dump.log" --chip sam7s512 --link "$at" --dump "$dump" "$@"
}

# The installation: the tool alone in bin\, the applet beside that folder, with the setup's
# program and uninstaller that mark the folder as the installation.
mkdir -p "$work/inst/bin" "$work/inst/applets" "$work/elsewhere"
cp "$exe" "$work/inst/bin/castorel-cli.exe"
cp "$applet" "$work/inst/applets/"
: >"$work/inst/Castorel.exe"
: >"$work/inst/Uninstall.exe"
# A broken applet where the user stands is not the tool's: it must never be uploaded.
mkdir -p "$work/elsewhere/applets"
head -c 64 /dev/zero | tr '\0' '\377' >"$work/elsewhere/applets/$(basename "$applet")"
applet_sha=$(sha256sum "$applet" | cut -d' ' -f1)
cli() {  # cli <args...>: stdout to $work/out, stderr to $work/err, the exit code returned
  (cd "$work/elsewhere" && LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=120 \
    bash "$source/scripts/wine-run" "$work/inst/bin/castorel-cli.exe" "$@" >"$work/out" 2>"$work/err")
}
# The same, beside a cli run in the background: stdout to $work/out2, stderr to $work/err2.
second_cli() {
  (cd "$work/elsewhere" && CASTOREL_SAMBA_PORTS=COM9 LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=120 \
    bash "$source/scripts/wine-run" "$work/inst/bin/castorel-cli.exe" "$@" >"$work/out2" 2>"$work/err2")
}
winpath() { echo "Z:${1//\//\\}"; }

status=0
fail() { echo "FAILED: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; status=1; }
expect_code() {  # expect_code <want> <got> <what>
  [ "$2" -eq "$1" ] || fail "$3: exit code $2, expected $1"
}

# check_shape <shape>: the last output has that shape of the shipped JSON Schema (Debian's
# python3 and python3-jsonschema).
schema_python=/usr/bin/python3
[ -x "$schema_python" ] || schema_python=python3
check_shape() {
  "$schema_python" "$source/tests/cli/check_output_schema.py" "$source/packaging/castorel-output.schema.json" "$1" \
    <"$work/out" || fail "$1 --json: not the schema's shape"
}

# The history of the prefix's user, wherever Wine puts %LOCALAPPDATA%.
history_file() { find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Castorel/history.jsonl' 2>/dev/null | head -1; }

# --- flash of a SAM7S512 image from a folder with a non-ASCII name, JSON parsed back ---
folder="$work/Bilder-Ærø-образ"
mkdir -p "$folder"
head -c 300001 /dev/urandom >"$folder/image.bin"
sha=$(sha256sum "$folder/image.bin" | cut -d' ' -f1)
before=0
[ -n "$(history_file)" ] && before=$(wc -l <"$(history_file)")
start_sim "$link" "$work/flash9.bin" || exit 1
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --image "$(winpath "$folder/image.bin")" --json --dir "$(winpath "$work/elsewhere")"
code=$?
sim_stop
expect_code 0 $code "flash --json"
check_shape flash
python3 - "$work/out" "$sha" "$(winpath "$folder/image.bin")" "$applet_sha" "$(winpath "$work/inst/applets")" <<'EOF' || fail "flash --json result"
import json, sys
envelope = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert envelope["format"] == 2 and len(envelope["devices"]) == 1, envelope
out = envelope["devices"][0]
assert out["applet_sha256"] == sys.argv[4], out
assert out["applet_file"].lower().startswith(sys.argv[5].lower()), (out["applet_file"], sys.argv[5])
assert out["result"] == "0x00000000" and out["result_name"] == "success", out
assert out["image_sha256"] == sys.argv[2], out
assert out["image_size"] == 300001, out
assert out["image_file"].lower() == sys.argv[3].lower(), (out["image_file"], sys.argv[3])
assert out["port"] == "COM9", out
EOF
cmp -n 300001 "$folder/image.bin" "$work/flash9.bin" || fail "the simulator's flash differs from the image"
history=$(history_file)
if [ -z "$history" ]; then
  fail "no history.jsonl under the prefix's AppData\\Local\\Castorel"
else
  [ "$(wc -l <"$history")" -eq $((before + 1)) ] || fail "the history did not gain exactly one line"
  tail -n 1 "$history" | python3 -c '
import json, sys
record = json.loads(sys.stdin.read())
assert record["image_sha256"] == sys.argv[1] and record["result"] == 0, record
' "$sha" || fail "history line"
fi
cli history --json
expect_code 0 $? "history --json"
check_shape history
echo "flash: done"

# --- a history that does not answer: the run ends within the limit with its own code, the
# record follows once the helper gets through ---
before=$(wc -l <"$(history_file)")
start_sim "$link" "$work/flash9.bin" || exit 1
started=$(date +%s)
CASTOREL_TEST_HISTORY_STALL_S=12 CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --image "$(winpath "$folder/image.bin")"
code=$?
took=$(($(date +%s) - started))
sim_stop
expect_code 0 $code "flash with a stalled history"
[ "$took" -lt 10 ] || fail "flash with a stalled history took $took s"
grep -q 'was not written within 5 s: its file system does not answer' "$work/err" || fail "no word of the stalled history"
for _ in $(seq 1 150); do
  [ "$(wc -l <"$(history_file)")" -gt "$before" ] && break
  sleep 0.2
done
[ "$(wc -l <"$(history_file)")" -eq $((before + 1)) ] || fail "the stalled record did not follow"
# Captured as x=$(...) does: the helper holds no pipe of the caller's. (Wine itself hands every
# process it starts the unix stderr of its parent, so only stdout is captured here.)
started=$(date +%s)
captured=$(cd "$work/elsewhere" && CASTOREL_TEST_HISTORY_STALL_S=12 LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=120 \
  bash "$source/scripts/wine-run" "$work/inst/bin/castorel-cli.exe" history 2>"$work/err")
code=$?
took=$(($(date +%s) - started))
expect_code 1 $code "history with a stalled file system"
[ "$took" -lt 10 ] || fail "history with a stalled file system held its caller $took s"
grep -q 'did not answer within 5 s' "$work/err" || fail "history names no stalled file system"
[ -z "$captured" ] || fail "history with a stalled file system printed: $captured"

# --- a folder given as a port is named as one, before anything is opened ---
cli flash --port "$(winpath "$work/elsewhere")" --model VI640
expect_code 2 $? "flash --port FOLDER"
grep -q 'elsewhere is a folder, not a boot monitor' "$work/err" || fail "flash --port FOLDER names no folder"

# --- Ctrl+C mid-write: Wine turns SIGINT to the process into the console's Ctrl+C event ---
before=$(wc -l <"$(history_file)")
start_sim "$link" "$work/flash9.bin" --realtime || exit 1
# The last run's progress must not pass for this one's before the background run opens the file.
rm -f "$work/err"
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --image "$(winpath "$folder/image.bin")" &
runner=$!
writing=""
for _ in $(seq 300); do
  grep -q "write .*bytes" "$work/err" 2>/dev/null && { writing=1; break; }
  sleep 0.1
done
[ -n "$writing" ] || fail "Ctrl+C: the run never reached the write"
pkill -INT -f "^$work/inst/bin/castorel-cli.exe" || fail "Ctrl+C: no process to signal"
wait "$runner"
code=$?
sim_stop
expect_code 130 $code "flash stopped by Ctrl+C"
grep -q "stopped by Ctrl+C" "$work/err" || fail "Ctrl+C: no word of the stop"
grep -q "Run the same command again" "$work/err" || fail "Ctrl+C: no word of what to do"
[ "$(wc -l <"$(history_file)")" -eq $((before + 1)) ] || fail "Ctrl+C: the history did not gain one record"
tail -n 1 "$(history_file)" | python3 -c '
import json, sys
record = json.loads(sys.stdin.read())
assert record["result"] == 0xF108, record
' || fail "Ctrl+C: the record is not an interrupted run"
# The same command again completes the device, which stayed in its boot monitor.
cp "$work/flash9.bin" "$work/flash9-stopped.bin"
cmp -s -n 300001 "$folder/image.bin" "$work/flash9-stopped.bin" && fail "Ctrl+C: the stopped run wrote the whole image"
start_sim "$link" "$work/flash9.bin" --flash-image "$work/flash9-stopped.bin" || exit 1
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --image "$(winpath "$folder/image.bin")"
code=$?
sim_stop
expect_code 0 $code "flash after the Ctrl+C"
cmp -n 300001 "$folder/image.bin" "$work/flash9.bin" || fail "Ctrl+C: the rerun did not complete the flash"
echo "ctrl+c: done"

# --- a second Ctrl+C while the device stalls mid-block: a record, words, and 130 ---
before=$(wc -l <"$(history_file)")
start_sim "$link" "$work/flash9.bin" --stall-after 165 || exit 1
rm -f "$work/err"
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --json --image "$(winpath "$folder/image.bin")" &
runner=$!
writing=""
for _ in $(seq 300); do
  grep -q "COM9: write" "$work/err" 2>/dev/null && { writing=1; break; }
  sleep 0.1
done
[ -n "$writing" ] || fail "second Ctrl+C: the run never reached the write"
sleep 0.3  # into the stall a few commands on
pkill -INT -f "^$work/inst/bin/castorel-cli.exe" || fail "second Ctrl+C: no process to signal"
told=""
for _ in $(seq 50); do
  grep -q "a second Ctrl+C abandons the run" "$work/err" 2>/dev/null && { told=1; break; }
  sleep 0.1
done
[ -n "$told" ] || fail "second Ctrl+C: the first said nothing at once"
pkill -INT -f "^$work/inst/bin/castorel-cli.exe" || fail "second Ctrl+C: no process to signal again"
wait "$runner"
code=$?
sim_stop
expect_code 130 $code "flash abandoned by a second Ctrl+C"
grep -q "abandoned by a second Ctrl+C" "$work/err" || fail "second Ctrl+C: no word of the abandon"
grep -q "switched off and on" "$work/err" || fail "second Ctrl+C: no word of the power cycle"
[ "$(wc -l <"$(history_file)")" -eq $((before + 1)) ] || fail "second Ctrl+C: the history did not gain one record"
tail -n 1 "$(history_file)" | python3 -c '
import json, sys
record = json.loads(sys.stdin.read())
assert record["result"] == 0xF108, record
assert "abandoned in the middle of a block" in record["explanation"], record
' || fail "second Ctrl+C: the record is not an abandoned run"
# --json still printed its document, the device as it stood.
check_shape flash
python3 -c '
import json, sys
device = json.load(open(sys.argv[1], encoding="utf-8"))["devices"][0]
assert device["port"] == "COM9" and device["result_name"] == "interrupted", device
' "$work/out" || fail "second Ctrl+C: no JSON of the abandoned device"
echo "second ctrl+c: done"

# --- one port, one program: Wine lets a second opener of a COM port in, the port's lock does not ---
# The first tool holds the port while it writes to a device that takes 5000 bytes a second; the
# second is turned away as busy at once, and gets in once the first has stopped.
start_sim "$link" "$work/flash9.bin" --link-rate 5000 || exit 1
rm -f "$work/err"
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --image "$(winpath "$folder/image.bin")" &
holder=$!
writing=""
for _ in $(seq 300); do
  grep -q "COM9: write" "$work/err" 2>/dev/null && { writing=1; break; }
  sleep 0.1
done
[ -n "$writing" ] || fail "one port: the first tool never reached the write"
second_cli info --port COM9
code=$?
if [ "$code" -ne 1 ] || ! grep -q 'COM9: in use by another program' "$work/err2"; then
  fail "info on a port another tool holds: exit code $code, not told it is busy"
  cat "$work/err2"
fi
pkill -INT -f "^$work/inst/bin/castorel-cli.exe" || fail "one port: no process to signal"
wait "$holder"
expect_code 130 $? "the first tool, stopped by Ctrl+C"
second_cli info --port COM9
code=$?
[ "$code" -eq 0 ] || { fail "info once the other tool has closed the port: exit code $code"; cat "$work/err2"; }
sim_stop
echo "one port, one program: done"

# --- a backup that fails: nothing is written, and --json still tells each device ---
start_sim "$link" "$work/flash9.bin" --drop-after 8 || exit 1
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --json --backup "$(winpath "$work/dropped.bin")" \
  --image "$(winpath "$folder/image.bin")"
code=$?
sim_stop
expect_code 1 $code "flash with a failed backup"
[ -e "$work/dropped.bin" ] && fail "a failed backup left a file"
check_shape flash
python3 -c '
import json, sys
device = json.load(open(sys.argv[1], encoding="utf-8"))["devices"][0]
assert device["result_name"] == "not_run", device
assert device["backup_error"].startswith("the backup of COM9 could not be read ("), device
' "$work/out" || fail "failed backup: no JSON naming the port and the reason"
echo "failed backup: done"

# --- the same run with text output and the help on the console's terms ---
cli --help
expect_code 0 $? "--help"
grep -q "castorel-cli" "$work/out" && grep -q 'LOCALAPPDATA' "$work/out" || fail "--help names the tool and its history"
# The manual it carries is the man page's Windows text, none of the Linux one's.
grep -q 'Ctrl-Break' "$work/out" && grep -q 'HKCU\\Software\\Velkora\\Castorel' "$work/out" ||
  fail "--help carries the manual's Windows text"
! grep -qE '/dev/tty|udev|dialout|XDG_STATE_HOME|SIGTERM|castorel (list|flash|scan)' "$work/out" ||
  fail "--help carries Linux-only text of the manual"

# --- scan, over boot monitors planted as the system's own USB serial devices ---
W=$WINELOADER
plant_port() {  # plant_port <vid&pid> <instance> <COMn>: a present USB serial port with that identity
  local key="HKLM\\System\\CurrentControlSet\\Enum\\USB\\VID_${1%%&*}&PID_${1##*&}\\$2"
  $W reg add "$key" /v HardwareID /t REG_MULTI_SZ /d "USB\\VID_${1%%&*}&PID_${1##*&}&REV_0100" /f >/dev/null 2>&1
  $W reg add "$key" /v ClassGUID /d '{4D36E978-E325-11CE-BFC1-08002BE10318}' /f >/dev/null 2>&1
  $W reg add "$key" /v Class /d Ports /f >/dev/null 2>&1
  $W reg add "$key\\Device Parameters" /v PortName /d "$3" /f >/dev/null 2>&1
}
unplant_monitors() { $W reg delete 'HKLM\System\CurrentControlSet\Enum\USB\VID_03EB&PID_6124' /f >/dev/null 2>&1; }
plant_port '03EB&6124' CASTORELSCAN9 COM9
start_sim "$link" "$work/flash9.bin" || exit 1
cli scan --json
code=$?
sim_stop
expect_code 0 $code "scan --json"
check_shape scan
python3 -c '
import json, sys
out = json.load(open(sys.argv[1], encoding="utf-8"))
assert {"port": "COM9"} in out["devices"], out
' "$work/out" || fail "scan lists COM9"
echo "scan: done"

# --- the catalogue of a folder named relative to where the tool runs, read by path ---
mkdir -p "$work/prog/firmware"
head -c 5001 /dev/urandom >"$work/prog/firmware/VI640_1_2_3.bin"
catalogued=$(winpath "$work/prog/firmware/VI640_1_2_3.bin")
cli list --dir '..\prog' --json
expect_code 0 $? "list --dir relative"
check_shape list
python3 - "$work/out" "$catalogued" <<'EOF' || fail "list --dir relative: paths under the folder"
import json, sys
out = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert [r["path"].lower() for r in out["images640"]] == [sys.argv[2].lower()], out
EOF
start_sim "$link" "$work/flash9.bin" || exit 1
CASTOREL_SAMBA_PORTS=COM9 cli flash --port COM9 --model VI640 --dir '..\prog'
code=$?
sim_stop
expect_code 0 $code "flash --model --dir relative"
grep -qiF "Image: $catalogued (version 1.2.3)" "$work/out" || fail "flash --dir relative: the catalogue's image"
cmp -n 5001 "$work/prog/firmware/VI640_1_2_3.bin" "$work/flash9.bin" || fail "flash --dir relative: flash differs"
echo "catalogue by path: done"

# --- inputs refused before any port is opened: a device, a pipe ---
for image in NUL '\\.\pipe\castorel-none' CON; do
  start=$(date +%s)
  cli flash --port COM9 --image "$image"
  code=$?
  [ $(( $(date +%s) - start )) -lt 30 ] || fail "--image $image took too long"
  expect_code 1 $code "--image $image"
  grep -q "cannot read image" "$work/err" || fail "--image $image: no reason given"
done
echo "refusals: done"

# --- one port named twice; a USB port of another maker ---
cli flash --port COM9 --port '\\.\com9' --image "$(winpath "$folder/image.bin")"
expect_code 2 $? "the same port twice"
grep -q "name the same device" "$work/err" || fail "the same port twice: reason"
reg_key='HKLM\System\CurrentControlSet\Enum\USB\VID_0403&PID_6001\CASTORELTEST'
$W reg add "$reg_key" /v HardwareID /t REG_MULTI_SZ /d 'USB\VID_0403&PID_6001&REV_0600' /f >/dev/null 2>&1
$W reg add "$reg_key" /v ClassGUID /d '{4D36E978-E325-11CE-BFC1-08002BE10318}' /f >/dev/null 2>&1
$W reg add "$reg_key" /v Class /d Ports /f >/dev/null 2>&1
$W reg add "$reg_key\Device Parameters" /v PortName /d COM27 /f >/dev/null 2>&1
cli flash --port COM27 --image "$(winpath "$folder/image.bin")"
code=$?
expect_code 2 $code "a 0403:6001 port"
grep -q "0403:6001, not a boot monitor" "$work/err" || fail "a 0403:6001 port: reason"
$W reg delete 'HKLM\System\CurrentControlSet\Enum\USB\VID_0403&PID_6001' /f >/dev/null 2>&1
echo "port checks: done"

# --- --all over two planted boot monitors, one failing to program a page ---
plant_port '03EB&6124' CASTORELSCAN10 COM10
start_sim "$link" "$work/flash9.bin" || exit 1
start_sim "$work/com10-link" "$work/flash10.bin" --prog-error-page 3 || exit 1
cli scan --json
expect_code 0 $? "scan --json, two monitors"
check_shape scan
python3 -c '
import json, sys
out = json.load(open(sys.argv[1], encoding="utf-8"))
assert sorted(d["port"] for d in out["devices"]) == ["COM10", "COM9"], out
' "$work/out" || fail "scan lists COM9 and COM10 by their names"
cli flash --all --image "$(winpath "$folder/image.bin")"
code=$?
sim_stop
unplant_monitors
expect_code 1 $code "flash --all with one failing device"
grep -q 'COM9' "$work/out" && grep -q 'COM10' "$work/out" || fail "--all: summary names both devices"
grep -q 'COM10: Programming failed' "$work/err" || fail "--all: the failed device is not explained on stderr"
grep -q 'Programming failed' "$work/out" && fail "--all: a failure's explanation on stdout"
grep -q 'COM9: Firmware written' "$work/err" && fail "--all: the good device's result on stderr"
cmp -n 300001 "$folder/image.bin" "$work/flash9.bin" || fail "--all: the good device's flash differs from the image"
echo "flash --all: done"

# --- the installer's PATH edit: a PATH far over 1024 characters kept whole ---
path_value() {  # the user's PATH as reg.exe shows it, or nothing
  $W reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}
saved=$(path_value)
long=$(for i in $(seq 200); do printf 'C:\\Tools\\Folder%03d;' "$i"; done)C:\\Last
$W reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long" /f >/dev/null 2>&1
[ "$(path_value)" = "$long" ] || fail "could not plant a long PATH"
cli user-path add 'C:\Program Files\Castorel\bin'
expect_code 0 $? "user-path add"
[ "$(path_value)" = "$long;C:\\Program Files\\Castorel\\bin" ] || fail "user-path add: PATH is not the old one plus the folder"
cli user-path add 'c:\program files\castorel\BIN\'
expect_code 3 $? "user-path add of a folder already there"
cli user-path remove 'C:\Program Files\Castorel\bin'
expect_code 0 $? "user-path remove"
[ "$(path_value)" = "$long" ] || fail "user-path remove: PATH is not the old one (${#long} characters)"
cli user-path remove 'C:\Program Files\Castorel\bin'
expect_code 3 $? "user-path remove of a folder not there"
if [ -n "$saved" ]; then
  $W reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$saved" /f >/dev/null 2>&1
else
  $W reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1
fi
echo "user-path: done"

# --- info, read and verify through COM9: reads only, a non-ASCII folder and file ---
mkdir -p "$folder/firmware"
cp "$folder/image.bin" "$folder/firmware/VI640_2_0_0.bin"
saved="$folder/flash-Ærø.bin"
start_sim "$link" "$work/flash9.bin" --flash-image "$folder/image.bin" || exit 1
CASTOREL_SAMBA_PORTS=COM9 cli info --port COM9 --dir "$(winpath "$folder")" --json
code=$?
expect_code 0 $code "info --json"
check_shape info
python3 - "$work/out" <<'EOF2' || fail "info --json fields"
import json, sys
out = json.loads(open(sys.argv[1], encoding="utf-8").read())
device = out["devices"][0]
assert out["format"] == 2 and device["port"] == "COM9", out
assert device["result"] == "0x00000000" and device["result_name"] == "success", device
assert device["chip"] == "AT91SAM7S512" and device["chip_id"] == "0x270B0A40", device
assert device["monitor_version"].startswith("v1.4"), device
assert [i["name"] for i in device["contents"]["images"]] == ["VI640_2_0_0.bin"], device
assert device["contents"]["rest_blank"] is True, device
EOF2
CASTOREL_SAMBA_PORTS=COM9 cli read --port COM9 "$(winpath "$saved")"
code=$?
expect_code 0 $code "read into a non-ASCII file"
[ "$(stat -c %s "$saved" 2>/dev/null)" = 524288 ] || fail "read: the file is not the whole 512 KB flash"
cmp -n 300001 "$folder/image.bin" "$saved" || fail "read: the file does not begin with the image"
grep -q "$(sha256sum "$saved" | cut -d' ' -f1)" "$work/out" || fail "read: the SHA-256 printed is not the file's"
CASTOREL_SAMBA_PORTS=COM9 cli read --port COM9 "$(winpath "$saved")"
expect_code 2 $? "read over an existing file"
CASTOREL_SAMBA_PORTS=COM9 cli read --port COM9 --force --size 0x101 --json "$(winpath "$saved")"
expect_code 0 $? "read --force replaces the file"
check_shape read
python3 - "$work/out" "$(winpath "$saved")" <<'EOF2' || fail "read --json fields"
import json, sys
device = json.loads(open(sys.argv[1], encoding="utf-8").read())["devices"][0]
assert device["port"] == "COM9" and device["result_name"] == "success", device
assert device["file"].lower() == sys.argv[2].lower() and device["bytes"] == 257, (device, sys.argv[2])
EOF2
[ "$(stat -c %s "$saved" 2>/dev/null)" = 257 ] || fail "read --force --size: the file was not replaced"
CASTOREL_SAMBA_PORTS=COM9 cli verify --port COM9 --image "$(winpath "$folder/image.bin")" --json
expect_code 0 $? "verify of the image held"
check_shape verify
grep -q '"comparison":"equal"' "$work/out" || fail "verify --json: not equal"
sim_stop
cmp -n 300001 "$folder/image.bin" "$work/flash9.bin" || fail "info, read and verify changed the flash"
start_sim "$link" "$work/flash9.bin" --drop-after 8 || exit 1
CASTOREL_SAMBA_PORTS=COM9 cli read --port COM9 --json "$(winpath "$folder/dropped.bin")"
expect_code 1 $? "read of a device that drops"
sim_stop
check_shape read
grep -q '^castorel read: COM9: ' "$work/err" || fail "read of a device that drops: no reason on stderr"
[ ! -e "$folder/dropped.bin" ] || fail "read of a device that drops: a file was left"
leftover=$(find "$folder" -name '.*.tmp' | head -1)
[ -z "$leftover" ] || fail "a temporary file was left: $leftover"
echo "info, read, verify: done"

exit $status
