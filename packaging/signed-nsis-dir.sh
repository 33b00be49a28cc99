#!/usr/bin/env bash
# Makes a folder that makensis takes as its NSISDIR: the system's NSIS, linked, except for the
# x64 plugins, which are copies signed as the program is (sign-windows-file.sh). The installer
# unpacks those plugins and runs them, so an installer that is signed carries no unsigned code.
# Unsigned, the copies are the system's bytes.
#
#   signed-nsis-dir.sh <makensis> <folder to write>
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: signed-nsis-dir.sh <makensis> <folder>" >&2; exit 2; }
makensis=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
system=$("$makensis" -HDRINFO 2>/dev/null | tr ',' '\n' | sed -n 's/^ *NSISDIR=//p' | head -n1)
[ -d "$system/Plugins/amd64-unicode" ] || { echo "signed-nsis-dir: no x64 plugins under NSISDIR '$system'" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/Plugins"
for entry in "$system"/*; do
  [ "$(basename "$entry")" = Plugins ] || ln -s "$entry" "$out/"
done
for entry in "$system"/Plugins/*; do
  [ "$(basename "$entry")" = amd64-unicode ] || ln -s "$entry" "$out/Plugins/"
done
cp -r "$system/Plugins/amd64-unicode" "$out/Plugins/amd64-unicode"
bash "$here/sign-windows-file.sh" "$out"/Plugins/amd64-unicode/*.dll
