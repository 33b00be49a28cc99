#!/usr/bin/env bash
# One source builds into the same bytes whoever builds it: the first release build (umask 022),
# a second from the working tree with umask 0002 in another time zone and locale, and a third
# from `git archive` output (no .git; times from the archive) give the same Debian package and
# debug symbols, the same source package (.dsc, .orig.tar.xz, .debian.tar.xz; the .buildinfo and
# .changes carry the build's date and are left out), and the same unsigned Windows files: the
# program, both libraries and the command-line tool as linked and as the installer holds them
# (stripped), the uninstaller, and the installer itself. No compiler cache in any of them. Each
# build lists the sources it copied; when those differ (a file edited during the run) the test
# says so instead of comparing bytes.
#
#   reproducible_test.sh <source dir> <first release tree> <first dist> <work dir>
set -uo pipefail
export LC_ALL=C
[ $# -eq 4 ] || { echo "usage: reproducible_test.sh <source> <first tree> <first dist> <work dir>" >&2; exit 2; }
source=$1
first_tree=$2
first_dist=$3
work=$(realpath -m -- "$4")
rm -rf "$work"
mkdir -p "$work"

# The working tree as git sees it (tracked and new files, not ignored) as a tree object, through
# an index of our own: the archive holds what the first build copied.
export GIT_INDEX_FILE=$work/index
git -C "$source" read-tree HEAD && git -C "$source" add -A && tree=$(git -C "$source" write-tree) ||
  { echo "FAILED: cannot make a tree of the sources (not a git work tree?)"; exit 1; }
unset GIT_INDEX_FILE
mkdir -p "$work/archive-source"
(umask 0002 && git -C "$source" archive --format=tar "$tree" | tar --no-same-permissions -x -C "$work/archive-source") ||
  { echo "FAILED: git archive"; exit 1; }

# Unsigned, whatever the caller's environment says: signatures carry the time of signing.
release() {  # release <name> <source> <umask> [VAR=value...]
  local name=$1 from=$2 mask=$3; shift 3
  (umask "$mask" && env -u CASTOREL_SIGN_PKCS12 -u SOURCE_DATE_EPOCH CCACHE_DISABLE=1 "$@" \
    bash "$from/scripts/package" --build "$work/$name" --dist "$work/$name-dist" >"$work/$name.log" 2>&1) ||
    { tail -n 40 "$work/$name.log"; echo "FAILED: the $name release build (log: $work/$name.log)"; return 1; }
}
release umask-0002 "$source" 0002 TZ=Pacific/Kiritimati LANG=de_DE.UTF-8 & umask_build=$!
release archive "$work/archive-source" 0002 TZ=America/Adak LANG=C.UTF-8 & archive_build=$!
wait $umask_build || exit 1
wait $archive_build || exit 1

status=0
compare() {  # compare <what> <a> <b>
  if cmp -s "$2" "$3"; then
    echo "ok   $1: identical ($(sha256sum <"$2" | cut -c1-16))"
  else
    echo "FAIL $1 differs: $(cmp "$2" "$3" 2>&1 | head -n1)"
    status=1
  fi
}
unpack() {  # unpack <dist> <into>
  mkdir -p "$2" && dpkg-deb -x "$(ls "$1"/castorel_*_amd64.deb)" "$2/deb" &&
    7z x -y -o"$2/setup" "$(ls "$1"/Castorel-*-setup.exe)" >/dev/null
}
unpack "$first_dist" "$work/first" || { echo "FAILED: cannot unpack the first build's packages"; exit 1; }
# What the first packages were built from, as its upstream tarball holds it (other tests may run
# the release command in the first tree again): every file but debian/.
sources_of() { find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum; }
mkdir -p "$work/first-source"
tar -xJf "$(ls "$first_dist"/castorel_*.orig.tar.xz)" -C "$work/first-source" --strip-components=1 &&
  (cd "$work/first-source" && sources_of) >"$work/first-source.sha256" ||
  { echo "FAILED: cannot read the first build's upstream tarball"; exit 1; }
for build in umask-0002 archive; do
  echo "== $build against the first build"
  grep -v '  \./debian/' "$work/$build/source.sha256" >"$work/$build-source.sha256"
  if ! cmp -s "$work/first-source.sha256" "$work/$build-source.sha256"; then
    echo "FAIL the sources differ from the first build's (a file changed during the run?):"
    diff "$work/first-source.sha256" "$work/$build-source.sha256" | head -n 20
    status=1
    continue
  fi
  unpack "$work/$build-dist" "$work/$build-unpacked" || { echo "FAIL cannot unpack the $build packages"; status=1; continue; }
  for deb in castorel castorel-dbgsym; do
    compare "$deb .deb" "$(ls "$first_dist"/${deb}_*_amd64.deb)" "$(ls "$work/$build-dist"/${deb}_*_amd64.deb)"
  done
  for source in dsc orig.tar.xz debian.tar.xz; do
    compare "the source package's .$source" "$(ls "$first_dist"/castorel_*."$source")" "$(ls "$work/$build-dist"/castorel_*."$source")"
  done
  compare "castorel in the package" "$work/first/deb/usr/bin/castorel" "$work/$build-unpacked/deb/usr/bin/castorel"
  for file in Castorel.exe CastorelBoot.dll GetNuvraDrives.dll bin/castorel-cli.exe; do
    compare "$file of the release tree" "$first_tree/win/program/$file" "$work/$build/win/program/$file"
  done
  for file in Castorel.exe CastorelBoot.dll GetNuvraDrives.dll bin/castorel-cli.exe License.txt Uninstall.exe \
              applets/applet-flash-at91sam7s512.bin; do
    compare "$file in the installer" "$work/first/setup/$file" "$work/$build-unpacked/setup/$file"
  done
  compare "the installer" "$(ls "$first_dist"/Castorel-*-setup.exe)" "$(ls "$work/$build-dist"/Castorel-*-setup.exe)"
done
[ $status -eq 0 ] && echo PASSED
exit $status
