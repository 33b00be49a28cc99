#!/usr/bin/env bash
# The same commit built twice, in two folders and without a compiler cache, gives the same
# castorel (the release build's own binary and the packaged one) and the same Debian package.
#
#   reproducible_test.sh <source dir> <first release tree> <first package> <work dir>
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: reproducible_test.sh <source> <first tree> <first deb> <work dir>" >&2; exit 2; }
source=$1
first_tree=$2
first_deb=$3
work=$(realpath -m -- "$4")
rm -rf "$work"
mkdir -p "$work"

CCACHE_DISABLE=1 bash "$source/scripts/package" --deb-only --build "$work/release" --dist "$work/dist" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; echo "FAILED: the second release build"; exit 1; }
second_deb=$(ls "$work"/dist/castorel_*_amd64.deb)
dpkg-deb -x "$first_deb" "$work/first"
dpkg-deb -x "$second_deb" "$work/second"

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
[ $status -eq 0 ] && echo PASSED
exit $status
