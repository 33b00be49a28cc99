#!/usr/bin/env bash
# castorel-cli.exe under Wine, the Windows way of asking and a port that is not there: "/?" and
# "-?" print the same help as --help (for the tool and for one command), in Windows words; a COM
# port that does not exist is named as such rather than by a system error number; a device name
# (NUL, CON, aux.bin) is no file to read into.
#   wine_cli_words_test.sh <castorel-cli.exe> <source dir>
set -uo pipefail
exe=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/castorel-wine-words.XXXXXX")
. "$source/scripts/wine-test-session.sh"
cleanup() {
  wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
wine_session_use "$work" || exit 1

cli() {  # cli <name> <args...>: stdout to $work/<name>.out, stderr to $work/<name>.err, the exit code returned
  local name=$1; shift
  LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=60 bash "$source/scripts/wine-run" "$exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
}
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

cli help --help; help_code=$?
cli slash '/?'; slash_code=$?
check "--help exits 0" [ $help_code -eq 0 ]
check "/? exits 0" [ $slash_code -eq 0 ]
check "/? prints the tool's help" grep -q 'flash' "$work/slash.out"
check "/? prints what --help prints" cmp -s "$work/help.out" "$work/slash.out"
cli dash '-?'; code=$?
check "-? exits 0" [ $code -eq 0 ]
check "-? prints what --help prints" cmp -s "$work/help.out" "$work/dash.out"
# The manual speaks Windows and names the fields as the records hold them.
check "the manual names the tool field as records say it" sh -c "tr -s ' \r\n' '   ' <'$work/help.out' | grep -q 'tool castorel for this tool on both systems'"
check "no Linux words in the manual" sh -c "! grep -qiE 'pseudo-terminal|signal' '$work/help.out'"
cli flash-help flash --help
cli flash-slash flash '/?'; code=$?
check "flash /? exits 0" [ $code -eq 0 ]
check "flash /? prints what flash --help prints" cmp -s "$work/flash-help.out" "$work/flash-slash.out"

# A port number that no Wine prefix hands out. The applet is named, since the tool in the build
# tree has no installation above it.
head -c 4096 /dev/urandom >"$work/image.bin"
head -c 64 /dev/urandom >"$work/applet.bin"
cli missing flash --port COM87 --image "Z:${work//\//\\}\\image.bin" --applet "Z:${work//\//\\}\\applet.bin"; code=$?
check "a missing port fails the run" [ $code -ne 0 ]
check "a missing port is named as one" grep -q 'COM87: no such port on this computer' "$work/missing.out" "$work/missing.err"
check "no bare system error number" sh -c "! grep -q 'error 2)' '$work/missing.out' '$work/missing.err'"
# A device name is no file: refused before any port is looked at (COM87 is not there at all).
for name in NUL CON aux.bin 'Nul .txt'; do
  cli reserved read --port COM87 "$name"; code=$?
  check "read $name is a usage error" [ $code -eq 2 ]
  check "read $name is refused as a device name" grep -q 'names a Windows device' "$work/reserved.err"
  check "read $name touches no port" sh -c "! grep -q COM87 '$work/reserved.err'"
done
if [ $failures -ne 0 ]; then
  for name in slash flash-slash missing reserved; do echo "--- $name stdout"; cat "$work/$name.out"; echo "--- $name stderr"; cat "$work/$name.err"; done
fi
[ $failures -eq 0 ] && echo PASSED || echo "$failures check(s) failed"
[ $failures -eq 0 ]
