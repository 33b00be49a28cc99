#!/usr/bin/env bash
# The source package as Debian builds it: in a throwaway copy of a clean Debian 12 chroot
# (scripts/chroot: build-essential and nothing more) that gets only the Build-Depends, built by
# a user who is not root.
#
#   chroot_test.sh build ARCH <dist> <work>        dpkg-buildpackage from the .dsc, its tests run;
#                                                  amd64 builds the source too, other architectures
#                                                  the binaries; the results go to <work>/out
#   chroot_test.sh nocheck ARCH <dist> <work> <packages>  the nocheck profile, then DEB_BUILD_OPTIONS=
#                                                  nocheck alone: no test package installed, no test
#                                                  configured, and the same .deb as <packages>' own
#   chroot_test.sh autopkgtest ARCH <packages> <work>  autopkgtest on <packages>' .changes, in a copy
#                                                  of its own (nothing is installed on this machine)
#
# A chroot that cannot be made (no root, no archive) is a failure, said as such: the package
# tests are the only proof that the package builds where Debian builds it, and a skip would let a
# run pass without it.
set -uo pipefail
export LC_ALL=C
[ $# -ge 4 ] || { echo "usage: chroot_test.sh build|nocheck|autopkgtest ARCH <dist or packages> <work> [<packages>]" >&2; exit 2; }
mode=$1 arch=$2 input=$(realpath -m -- "$3") work=$(realpath -m -- "$4") packages=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
chroot_cmd=(bash "$here/../../scripts/chroot")
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
finish() {
  # A copy that passed is of no further use (a failed one stays for a look).
  if [ $failures -eq 0 ] && ! awk -v w="$root/" 'index($2, w) == 1' /proc/mounts | grep -q .; then rm -rf "$root"; fi
  [ $failures -eq 0 ] && echo PASSED || echo "$failures check(s) failed"
  [ $failures -eq 0 ]
  exit
}

# A copy left mounted by a run that was killed is unmounted before it is removed.
awk -v w="$work/" 'index($2, w) == 1 {print $2}' /proc/mounts | sort -r | xargs -r -n1 umount -l
rm -rf "$work"
mkdir -p "$work"
base=$("${chroot_cmd[@]}" make "$arch" 2>"$work/chroot.log") || {
  cat "$work/chroot.log"
  echo "FAILED: no clean $arch chroot could be made (see above); the package tests need root and the Debian archive"
  exit 1
}
root=$work/root
cp -a "$base" "$root" || { echo "FAILED: cannot copy $base"; exit 1; }
in_chroot() { "${chroot_cmd[@]}" run "$root" "$@"; }
# As scripts/chroot now makes them: dpkg without a terminal of the copy's own numbering, which a
# terminal check on the machine would take for the machine's (chroots made before it lack this).
echo 'Dpkg::Use-Pty "0";' >"$root/etc/apt/apt.conf.d/91castorel-no-pty"
as_builder() { in_chroot runuser -u builder -- env HOME=/build "$@"; }
in_chroot useradd --home-dir /build --no-create-home builder

dsc_of() { find "$1" -maxdepth 1 -name 'castorel_*.dsc' | head -n 1; }
unpack_source() {  # unpack_source <folder with the .dsc set>
  local dsc
  dsc=$(dsc_of "$1")
  [ -n "$dsc" ] || { echo "FAILED: no .dsc in $1"; exit 1; }
  mkdir -p "$root/build"
  for file in "$dsc" $(awk '/^Files:/ {f=1; next} /^[^ ]/ {f=0} f {print $3}' "$dsc"); do
    cp "$(dirname "$dsc")/$(basename "$file")" "$root/build/"
  done
  in_chroot chown -R builder /build
  as_builder sh -c "cd /build && dpkg-source -x $(basename "$dsc") src" >"$work/unpack.log" 2>&1 ||
    { cat "$work/unpack.log"; echo "FAILED: dpkg-source -x"; exit 1; }
}
installed() { in_chroot dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
# Four jobs at most: the other tests run beside these builds.
jobs=parallel=$(($(nproc) < 4 ? $(nproc) : 4))

case $mode in
  build)
    unpack_source "$input"
    in_chroot sh -c 'cd /build/src && apt-get build-dep -y -qq ./' >"$work/build-dep.log" 2>&1
    check "apt installs the Build-Depends in the clean chroot" [ $? -eq 0 ] || { tail -n 20 "$work/build-dep.log"; finish; }
    what=-b
    [ "$arch" = amd64 ] && what=""  # the source package too, as the archive's first build does
    as_builder sh -c "cd /build/src && DEB_BUILD_OPTIONS=$jobs dpkg-buildpackage -us -uc $what" >"$work/build.log" 2>&1
    check "dpkg-buildpackage succeeds with only build-essential and the Build-Depends ($arch)" [ $? -eq 0 ] ||
      tail -n 60 "$work/build.log"
    # dh_auto_test's ctest summary: every test of the package ran and passed.
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$work/build.log" | tail -n 1)
    echo "     $summary"
    check "the package's tests ran and passed on $arch" sh -c "echo '$summary' | grep -Eq '^100% tests passed, 0 tests failed out of [1-9]'"
    check "no test lacks a tool (a Build-Depends)" sh -c "! grep -E 'NOTFOUND|\\*\\*\\*Not Run' '$work/build.log' >/dev/null"
    # The builder is not root: a test that needs to make device nodes says so and is skipped.
    grep -E '^[0-9]+: .*Skipped$' -A1 "$work/build.log" | sed -n 's/^[0-9]*: /     skipped: /p' | grep -v Skipped
    mkdir -p "$work/out"
    cp "$root"/build/castorel*.deb "$root"/build/castorel_*.changes "$root"/build/castorel_*.buildinfo "$work/out/" 2>/dev/null
    [ "$arch" = amd64 ] && cp "$root"/build/castorel_*.dsc "$root"/build/castorel_*.tar.xz "$work/out/"
    check "the build wrote its packages and .changes" sh -c "ls '$work'/out/castorel_*_$arch.deb '$work'/out/castorel_*_$arch.changes >/dev/null"
    ;;
  nocheck)
    unpack_source "$input"
    in_chroot sh -c 'cd /build/src && apt-get build-dep -y -qq -P nocheck ./' >"$work/build-dep.log" 2>&1
    check "apt installs the Build-Depends of the nocheck profile" [ $? -eq 0 ] || tail -n 20 "$work/build-dep.log"
    for package in googletest python3-jsonschema; do
      absent=1
      installed $package && absent=0
      check "the nocheck profile installs no $package" [ $absent -eq 1 ]
    done
    as_builder sh -c "cd /build/src && DEB_BUILD_OPTIONS=$jobs dpkg-buildpackage -us -uc -b -Pnocheck" >"$work/profile.log" 2>&1
    check "dpkg-buildpackage -Pnocheck succeeds without them" [ $? -eq 0 ] || tail -n 40 "$work/profile.log"
    check "the nocheck profile configures no test" sh -c "! grep -E 'googletest|tests passed|Test project' '$work/profile.log' >/dev/null"
    check "the nocheck profile gives the same package as a build with its tests" \
      cmp "$(ls "$root"/build/castorel_*_"$arch".deb)" "$(ls "$packages"/castorel_*_"$arch".deb)"
    rm -f "$root"/build/*.deb
    # The option alone, as a builder sets it on a machine without the test packages (-d: the
    # Build-Depends without the profile name googletest).
    as_builder sh -c "cd /build/src && DEB_BUILD_OPTIONS='nocheck $jobs' dpkg-buildpackage -us -uc -b -d" >"$work/option.log" 2>&1
    check "DEB_BUILD_OPTIONS=nocheck builds without googletest" [ $? -eq 0 ] || tail -n 40 "$work/option.log"
    check "DEB_BUILD_OPTIONS=nocheck configures no test" sh -c "! grep -E 'googletest|tests passed|Test project' '$work/option.log' >/dev/null"
    ;;
  autopkgtest)
    changes=$(find "$input" -maxdepth 1 -name "castorel_*_$arch.changes" | head -n 1)
    [ -n "$changes" ] || { echo "FAILED: no .changes in $input"; exit 1; }
    mkdir -p "$root/packages"
    cp "$input"/* "$root/packages/"
    in_chroot apt-get install -y -qq autopkgtest >"$work/install.log" 2>&1
    check "autopkgtest installs in the throwaway chroot" [ $? -eq 0 ] || tail -n 20 "$work/install.log"
    # The null testbed is the throwaway chroot itself: the package is installed there alone.
    in_chroot autopkgtest "/packages/$(basename "$changes")" -- null >"$work/autopkgtest.log" 2>&1
    rc=$?
    sed -n '/^autopkgtest \[[0-9:]*\]: @@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/autopkgtest.log"
    check "autopkgtest passes on the built package (exit $rc)" [ $rc -eq 0 ] || tail -n 60 "$work/autopkgtest.log"
    check "the smoke test ran" grep -Eq '^smoke +PASS' "$work/autopkgtest.log"
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
finish
