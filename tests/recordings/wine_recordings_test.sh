#!/usr/bin/env bash
# A recording is the same on both systems: a flash recorded through castorel-cli.exe under Wine
# replays against the Linux tool, and a fixture recorded with the Linux tool replays against
# castorel-cli.exe under Wine, byte for byte on the host's side.
#   wine_recordings_test.sh <castorel-cli.exe> <native castorel-sim> <native castorel> <applet> <source dir>
# Exit 77 (skipped) when the native tree has not been built.
set -uo pipefail
exe=$1 sim=$2 linux_cli=$3 applet=$4 source=$5

if [ ! -x "$sim" ] || [ ! -x "$linux_cli" ]; then
  echo "skipped: no native castorel-sim and castorel at $sim, $linux_cli (build the native tree first)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/castorel-wine-recordings.XXXXXX")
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
mkdir -p "$work/inst/bin" "$work/inst/applets" "$(dirname "$link")"
cp "$exe" "$work/inst/bin/castorel-cli.exe"
cp "$applet" "$work/inst/applets/"
# The folder above the tool counts as the installation only with these two beside applets/.
: >"$work/inst/Castorel.exe"
: >"$work/inst/Uninstall.exe"
cli() {  # cli <args...>: stdout to $work/out, stderr to $work/err, the exit code returned
  (cd "$work" && LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=120 CASTOREL_SAMBA_PORTS=COM9 \
    bash "$source/scripts/wine-run" "$work/inst/bin/castorel-cli.exe" "$@" >"$work/out" 2>"$work/err")
}
winpath() { echo "Z:${1//\//\\}"; }
status=0
fail() { echo "FAILED: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; status=1; }
outcome() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["outcome"])' "$1"; }

# The fixtures' image, from the one place that makes it.
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from recordings import image_bytes
sys.stdout.buffer.write(image_bytes())' "$source/tests/recordings" >"$work/image.bin"

# --- recorded under Wine, replayed against the Linux tool ---
sim_start "$sim" "$work/ready1" "$work/sim1.log" --chip sam7s512 --link "$link" || exit 1
cli flash --port COM9 --image "$(winpath "$work/image.bin")" --json --record "$(winpath "$work/wine.jsonl")"
code=$?
sim_stop
[ "$code" -eq 0 ] || fail "flash --record under Wine: exit code $code"
python3 - "$work/wine.jsonl" <<'PY' || fail "the Wine recording's header and trailer"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
header, end = lines[0], lines[-1]
assert header["type"] == "header" and header["format"] == 1 and header["system"] == "windows", header
assert header["port"] == "COM9" and "<path>" in header["command"], header
assert not any("Z:" in word for word in header["command"]), header
assert any(line["type"] == "chip" for line in lines), "no chip line"
assert end["type"] == "end" and end["result"] == 0, end
PY
sim_start "$sim" "$work/ready2" "$work/sim2.log" --replay "$work/wine.jsonl" --link "$work/ttyACM-replay" \
  --report "$work/report2.json" || exit 1
(cd "$work" && "$linux_cli" flash --port "$work/ttyACM-replay" --any-port --image "$work/image.bin" >"$work/out" 2>"$work/err")
code=$?
sim_stop
[ "$code" -eq 0 ] || fail "the Linux tool against the Wine recording: exit code $code"
[ "$(outcome "$work/report2.json")" = same ] || { cat "$work/sim2.log"; fail "the Wine recording did not replay to the Linux tool"; }
echo "recorded under Wine, replayed to Linux: done"

# --- a Linux fixture replayed against castorel-cli.exe ---
fixture=$source/tests/recordings/fixtures/flash-16k-sam7s512.jsonl.gz
sim_start "$sim" "$work/ready3" "$work/sim3.log" --replay "$fixture" --link "$link" --report "$work/report3.json" || exit 1
cli flash --port COM9 --image "$(winpath "$work/image.bin")" --json
code=$?
sim_stop
[ "$code" -eq 0 ] || fail "castorel-cli.exe against the Linux fixture: exit code $code"
[ "$(outcome "$work/report3.json")" = same ] || { cat "$work/sim3.log"; fail "the Linux fixture did not replay to castorel-cli.exe"; }
echo "recorded on Linux, replayed to Wine: done"
exit $status
