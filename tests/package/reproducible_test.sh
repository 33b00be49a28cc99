#!/usr/bin/env bash
# The same commit built twice, in two folders and without a compiler cache, gives the same
# castorel (the release build's own binary and the packaged one) and the same Debian package, and
# the same unsigned Windows files: Castorel.exe and both libraries as linked and as the installer
# holds them (stripped), the uninstaller, and the installer itself.
#
#   reproducible_test.sh <source dir> <first release tree> <first dist> <work dir>
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: reproducible_test.sh <source> <first tree> <first dist> <work dir>" >&2; exit 2; }
source=$1
first_tree=$2
first_dist=$3
work=$(realpath -m -- "$4")
rm -rf "$work"
mkdir -p "$work"

# Unsigned, whatever the caller's environment says: signatures carry the time of signing.
env -u CASTOREL_SIGN_PKCS12 CCACHE_DISABLE=1 \
  bash "$source/scripts/package" --build "$work/release" --dist "$work/dist" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; echo "FAILED: the second release build"; exit 1; }
first_deb=$(ls "$first_dist"/castorel_*_amd64.deb)
second_deb=$(ls "$work"/dist/castorel_*_amd64.deb)
first_setup=$(ls "$first_dist"/Castorel-*-setup.exe)
second_setup=$(ls "$work"/dist/Castorel-*-setup.exe)
dpkg-deb -x "$first_deb" "$work/first"
dpkg-deb -x "$second_deb" "$work/second"
7z x -y -o"$work/first-setup" "$first_setup" >/dev/null && 7z x -y -o"$work/second-setup" "$second_setup" >/dev/null ||
  { echo "FAILED: 7z cannot unpack the installers"; exit 1; }

status=0
compare() {  # compare <what> <a> <b>
  if cmp -s "$2" "$3"; then
    echo "ok   $1: identical ($(sha256sum <"$2" | cut -c1-16))"
  else
    echo "FAIL $1 differs: $(cmp "$2" "$3" | head -n1)"
    status=1
  fi
}
compare "castorel of the release tree" "$first_tree/native/cli/castorel" "$work/release/native/cli/castorel"
compare "castorel in the package" "$work/first/usr/bin/castorel" "$work/second/usr/bin/castorel"
compare "the Debian package" "$first_deb" "$second_deb"
for file in Castorel.exe CastorelBoot.dll GetNuvraDrives.dll; do
  compare "$file of the release tree" "$first_tree/win/program/$file" "$work/release/win/program/$file"
done
for file in Castorel.exe CastorelBoot.dll GetNuvraDrives.dll License.txt Uninstall.exe \
            applets/applet-flash-at91sam7s512.bin; do
  compare "$file in the installer" "$work/first-setup/$file" "$work/second-setup/$file"
done
compare "the installer" "$first_setup" "$second_setup"
[ $status -eq 0 ] && echo PASSED
exit $status
