#!/usr/bin/env bash
# The packaged castorel, unpacked as dpkg would install it, flashes castorel-sim with the applet
# from its own package: from a folder without applets/, only <prefix>/lib/castorel/applets has
# one. Without that file the same flash fails and leaves the chip erased.
#
#   deb_flash_test.sh <package.deb> <castorel-sim> <work dir>
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: deb_flash_test.sh <deb> <castorel-sim> <work dir>" >&2; exit 2; }
deb=$1
sim_exe=$2
work=$(realpath -m -- "$3")
. "$(dirname "$0")/../../scripts/simulator.sh"
# The runs' history records stay in the work folder, out of the user's own history.
export XDG_STATE_HOME=$work/state

log() { echo "deb_flash: $*"; }
fail() { log "FAILED: $*"; exit 1; }
trap sim_stop EXIT
trap 'exit 143' TERM INT HUP

start_sim() {  # start_sim <dump>
  sim_start "$sim_exe" "$work/sim.out" "$work/sim.log" --chip sam7s256 --link "$link" --dump "$1" ||
    fail "castorel-sim did not come up"
}

[ -f "$deb" ] || fail "no package at $deb"
rm -rf "$work"
mkdir -p "$work/elsewhere"
# The runs' records stay in the test's folder, out of the user's own history.
export XDG_STATE_HOME=$work/state
dpkg-deb -x "$deb" "$work/root" || fail "cannot unpack $deb"
castorel=$work/root/usr/bin/castorel
applet=$work/root/usr/lib/castorel/applets/applet-flash-at91sam7s512.bin
link=$work/ttyACM-sim
image=$work/VI640_3_1_2.bin
head -c 70001 /dev/urandom >"$image"
erased=$work/erased.bin
head -c 262144 /dev/zero | tr '\0' '\377' >"$erased"

# No applet anywhere the tool looks: the run stops before writing.
mv "$applet" "$work/applet.bin"
start_sim "$work/flash-without-applet.bin"
(cd "$work/elsewhere" && timeout 120 "$castorel" flash --port "$link" --image "$image") >"$work/without.out" 2>&1
rc=$?
sim_stop
cat "$work/without.out"
[ $rc -eq 1 ] || fail "without the packaged applet castorel flash exited $rc, not 1"
cmp -s "$work/flash-without-applet.bin" "$erased" || fail "the flash was written without an applet"
log "without the packaged applet: refused, flash untouched"

mv "$work/applet.bin" "$applet"
start_sim "$work/flash.bin"
(cd "$work/elsewhere" && timeout 120 "$castorel" flash --port "$link" --image "$image") >"$work/with.out" 2>&1
rc=$?
sim_stop
cat "$work/with.out"
[ $rc -eq 0 ] || fail "castorel flash exited $rc"
expected=$work/expected.bin
cp "$erased" "$expected"
dd if="$image" of="$expected" conv=notrunc status=none
cmp -s "$work/flash.bin" "$expected" || fail "the flash does not hold the image"
log "PASSED: the packaged castorel wrote the 70001-byte image with the packaged applet"
