#!/usr/bin/env bash
# The installer's and uninstaller's pages, clicked through by installer_pages_test.exe in a fresh
# Wine prefix of its own (the test installs for the prefix's user and uninstalls again).
#
#   installer_pages.sh <setup.exe> <installer_pages_test.exe> <work dir>
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: installer_pages.sh <setup.exe> <test.exe> <work dir>" >&2; exit 2; }
setup=$(realpath -m -- "$1")
test_exe=$(realpath -m -- "$2")
work=$(realpath -m -- "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
session=$work/session
. "$root/scripts/wine-test-session.sh"

trap wine_session_end EXIT
trap 'exit 143' TERM INT HUP

[ -f "$setup" ] || { echo "installer_pages: no installer at $setup"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
wine_session_use --fresh "$session" || { echo "installer_pages: no Wine session"; exit 1; }
CASTOREL_SETUP_EXE="Z:$(echo "$setup" | tr / '\\')" CASTOREL_WINE_TIMEOUT=300 \
  bash "$root/scripts/wine-run" "$test_exe"
