#!/usr/bin/env bash
# Runs the Windows test program against castorel-sim: starts the simulated chip behind the Wine
# session's COM9, runs the program through wine-run, stops the chip and checks that its flash
# holds the image and that it was reset once; then, once per V# reply of its table, the library's
# operations against a chip answering so.
#
#   run_with_simulator.sh <castorel-sim> <test exe> <work dir> <chip> <image bytes>
#
# Uses the session named by $CASTOREL_WINE_ENV, or starts a private one for this run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim=$1 exe=$2 work=$3 chip=$4 size=$5

if [ ! -x "$sim" ]; then
  echo "castorel-sim not found at $sim (build the native tree, or set CASTOREL_SIM_EXECUTABLE)" >&2
  exit 1
fi

. "$root/scripts/simulator.sh"
. "$root/scripts/wine-test-session.sh"
rm -rf "$work"
mkdir -p "$work"
cleanup() {
  sim_stop
  wine_session_end
  rm -rf "$work/wine"  # a private session's prefix is some 700 MB
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

wine_session_use "$work" || exit 1
link=${CASTOREL_COM9_LINK:?the Wine session names no COM9 link}

mkdir -p "$(dirname "$link")"
image=$work/image.bin
python3 -c "import random,sys; r = random.Random(640); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range($size)))" >"$image"

sim_start "$sim" "$work/sim.out" "$work/sim.log" --chip "$chip" --link "$link" --dump "$work/flash.bin" \
  --report "$work/report.json" || exit 1

CASTOREL_TEST_IMAGE=$image CASTOREL_SAMBA_PORTS=COM9 bash "$root/scripts/wine-run" "$exe"
status=$?

sim_stop

if [ $status -eq 0 ]; then
  if ! cmp -n "$size" "$image" "$work/flash.bin"; then
    echo "the chip's flash does not hold the image" >&2
    status=1
  fi
  if ! grep -q '"resets": 1,' "$work/report.json"; then
    echo "the chip was not reset exactly once:" >&2
    cat "$work/report.json" >&2
    status=1
  fi
fi
[ $status -eq 0 ] || { echo "--- simulator log" >&2; tail -n 20 "$work/sim.log" >&2; }

# Monitors that answer V# otherwise than the ROM above (--version-reply, C escapes): the boot
# library gets in step with each, and every operation works after it.
for reply in none 'v1.4 Nov 10 2004 14:46:41\r\n' 'v1.4\n' 'v1.4\r' 'v1.4\n\r\n\r' 'SAM-BA Monitor 2.18\n\r' \
  'v1.4\n\r>'; do
  sim_start "$sim" "$work/sim.out" "$work/sim.log" --chip "$chip" --link "$link" --version-reply "$reply" || exit 1
  if ! CASTOREL_SAMBA_PORTS=COM9 bash "$root/scripts/wine-run" "$exe" \
    --gtest_filter=SlotsOnTheChip.EveryOperationWorksOnTheMonitor >"$work/reply.log" 2>&1; then
    echo "FAILED with the V# reply '$reply':" >&2
    cat "$work/reply.log" >&2
    status=1
  else
    echo "V# reply '$reply': every operation works"
  fi
  sim_stop
done
exit $status
