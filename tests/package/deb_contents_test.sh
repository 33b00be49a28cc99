#!/usr/bin/env bash
# The Debian package as dpkg sees it: exactly the packaged files with Debian's modes, the control
# fields, maintainer scripts that reload udev only where udev runs and re-trigger only the boot
# monitor's port, the udev rule's matching, and the man page; as lintian sees the .changes (the
# package and its debug symbols): nothing above information level, and none of the hardening
# and stripping notes; lintian -EvIL +pedantic on the .dsc and the .changes: no tag at all, but
# those overridden with a reason; its changelog and copyright as Debian's tools read them.
#
# The release command's log says whether the package still carries a placeholder.
#
#   deb_contents_test.sh <package.changes> <version> <work dir> <release log>
set -uo pipefail
export LC_ALL=C  # one sort order for the file lists
[ $# -eq 4 ] || { echo "usage: deb_contents_test.sh <changes> <version> <work dir> <release log>" >&2; exit 2; }
release_log=$4
changes=$1
version=$2
deb=$(dirname "$changes")/castorel_${version}_amd64.deb
dbgsym=$(dirname "$changes")/castorel-dbgsym_${version}_amd64.deb
work=$3
here=$(cd "$(dirname "$0")" && pwd)
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

[ -f "$changes" ] || { echo "FAIL no .changes at $changes"; exit 1; }
[ -f "$deb" ] || { echo "FAIL no package at $deb"; exit 1; }
rm -rf "$work"
mkdir -p "$work"

# Files only (directories are implied); nothing else may ship, the simulator least of all.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
sort >"$work/expected" <<LIST
./usr/bin/castorel
./usr/lib/castorel/applets/applet-flash-at91sam7s512.bin
./lib/udev/rules.d/60-castorel.rules
./usr/share/castorel/castorel-output.schema.json
./usr/share/doc/castorel/README.Debian
./usr/share/doc/castorel/changelog.Debian.gz
./usr/share/doc/castorel/changelog.gz
./usr/share/doc/castorel/copyright
./usr/share/lintian/overrides/castorel
./usr/share/man/man1/castorel.1.gz
./usr/share/metainfo/example.velkora.castorel.metainfo.xml
LIST
check "the package holds exactly the tool, the applet, the rule, its metadata and docs, the man page and the JSON schema" \
  diff -u "$work/expected" "$work/files"
# Whatever the builder's umask: folders 0755, files 0644, the tool 0755.
dpkg-deb -c "$deb" | awk '$1 != "drwxr-xr-x" && $1 != "-rw-r--r--" && $6 != "./usr/bin/castorel" {print}' >"$work/odd-modes"
check "every folder is 0755 and every other file 0644" [ ! -s "$work/odd-modes" ]
cat "$work/odd-modes"
check "the debug symbols are a package of their own" \
  sh -c "dpkg-deb -c '$dbgsym' | grep '/usr/lib/debug/.build-id/.*\.debug\$' >/dev/null"
dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/castorel" {print $1, $2}' >"$work/tool-mode"
check "castorel is executable and owned by root" grep -qx -- '-rwxr-xr-x root/root' "$work/tool-mode"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" [ "$(field Package)" = castorel ]
check "version $version" [ "$(field Version)" = "$version" ]
check "architecture amd64" [ "$(field Architecture)" = amd64 ]
check "the maintainer reads Name <address>" sh -c "dpkg-deb -f '$deb' Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>'"
check "depends on the C and C++ runtimes" sh -c "dpkg-deb -f '$deb' Depends | grep -q 'libc6' && dpkg-deb -f '$deb' Depends | grep -q 'libstdc++6'"

# A placeholder in the package is named on the release's standard error; a real value is not.
placeholder_told() { grep -q "^PLACEHOLDER: this release carries $1" "$release_log"; }
if field Maintainer | grep -q '@velkora\.example>'; then
  check "the release says it carries the placeholder maintainer address" placeholder_told "the maintainer address"
else
  check "the release names no placeholder maintainer" sh -c "! grep -q '^PLACEHOLDER: .*maintainer' '$release_log'"
fi
if dpkg-deb -c "$deb" | grep -q '/usr/share/metainfo/example\.'; then
  check "the release says it carries the placeholder AppStream id" placeholder_told "the AppStream id"
fi

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
check "the packaged tool is stripped" sh -c "! readelf -S '$work/root/usr/bin/castorel' | grep -q '\.symtab'"

# Lintian: errors and warnings fail; of the information tags, those the build can avoid.
lintian --display-info --fail-on error,warning "$changes" >"$work/lintian.txt" 2>&1
lintian_rc=$?
cat "$work/lintian.txt"
check "lintian finds no error or warning" [ $lintian_rc -eq 0 ]
# Every tag lintian has, pedantic and experimental ones too, on the source package and on all it
# built: none may show (an override carries its reason in the package).
dsc=$(dirname "$changes")/castorel_${version}.dsc
for target in "$dsc" "$changes"; do
  lintian -EvIL +pedantic "$target" >"$work/lintian-all.txt" 2>&1
  grep -E '^[EWIPXC]: ' "$work/lintian-all.txt"
  check "lintian -EvIL +pedantic shows no tag on $(basename "$target")" sh -c "! grep -Eq '^[EWIPXC]: ' '$work/lintian-all.txt'"
done
for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro binary-has-unneeded-section \
           no-copyright-file no-changelog extended-description-line-too-long malformed-contact; do
  check "lintian does not report $tag" sh -c "! grep -q ' $tag' '$work/lintian.txt'"
done

doc=$work/root/usr/share/doc/castorel
zcat "$doc/changelog.Debian.gz" >"$work/changelog"
check "the changelog's newest entry is version $version" [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ]
check "the changelog is signed off by the maintainer" \
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$(field Maintainer)" ]
check "the upstream changelog is CHANGELOG.md" sh -c "zcat '$doc/changelog.gz' | grep -q '^## '"
check "the copyright file is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "the copyright file names the MIT licence of Castorel" grep -q '^License: Expat' "$doc/copyright"
# Every shared library the tool links is named, and so are the libraries compiled into it.
for library in $(objdump -p "$work/root/usr/bin/castorel" | awk '$1 == "NEEDED" {print $2}') CLI nlohmann; do
  check "the copyright file names $library" grep -qF "$library" "$doc/copyright"
done

# Maintainer scripts, run against a udevadm that only records its calls and, for the re-trigger, a
# sysfs of two serial ports: the boot monitor's and another USB modem's.
mkdir -p "$work/fakebin"
cat >"$work/fakebin/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
FAKE
chmod +x "$work/fakebin/udevadm"
sys=$work/sys
for port in ttyACM0:03eb:6124 ttyACM1:1199:9071; do
  IFS=: read -r name vendor product <<<"$port"
  mkdir -p "$sys/devices/usb1/1-$name/1-$name:1.0" "$sys/class/tty"
  echo "$vendor" >"$sys/devices/usb1/1-$name/idVendor"
  echo "$product" >"$sys/devices/usb1/1-$name/idProduct"
  mkdir -p "$sys/class/tty/$name"
  ln -s "../../../devices/usb1/1-$name/1-$name:1.0" "$sys/class/tty/$name/device"
done
mkdir -p "$sys/class/tty/tty0"  # a console: no USB device behind it
for script in postinst postrm; do
  check "$script is executable" [ -x "$work/control/$script" ]
  action=configure
  [ "$script" = postrm ] && action=remove
  log=$work/$script.udevadm
  : >"$log"
  # The script as it is, with sysfs and udev's run folder moved to fakes (udev "runs" when the
  # folder exists).
  fake() { sed -e "s|/sys/class/tty|$sys/class/tty|g" -e "s|/run/udev|$1|g" "$work/control/$script"; }
  mkdir -p "$work/run-udev"
  fake "$work/run-udev" >"$work/$script.udev"
  fake "$work/no-udev" >"$work/$script.no-udev"
  check "$script $action succeeds" env PATH="$work/fakebin:$PATH" UDEVADM_LOG="$log" sh "$work/$script.udev" "$action"
  check "$script reloads the rules and re-triggers the boot monitor's port alone" \
    sh -c "grep -qx 'control --reload-rules' '$log' && [ \"\$(grep '^trigger' '$log')\" = 'trigger --action=change $sys/class/tty/ttyACM0' ]"
  cat "$log"
  : >"$log"
  env PATH="$work/fakebin:$PATH" UDEVADM_LOG="$log" sh "$work/$script.no-udev" "$action"
  check "$script leaves udev alone where it does not run" [ ! -s "$log" ]
  : >"$log"
  env PATH="$work/fakebin:$PATH" UDEVADM_LOG="$log" sh "$work/$script.udev" upgrade >/dev/null 2>&1
  check "$script upgrade does not touch udev" [ ! -s "$log" ]
done

check "the udev rule gives the boot monitor's port to the seat and keeps ModemManager away" \
  python3 "$here/udev_rule_check.py" "$work/root/lib/udev/rules.d/60-castorel.rules"

# The page renders without troff warnings and names every command.
MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/castorel.1.gz" >"$work/man.txt" 2>"$work/man.err"
man_rc=$?
check "man -l renders the page" [ $man_rc -eq 0 ]
check "the page renders without warnings" [ ! -s "$work/man.err" ]
cat "$work/man.err"
for command in list scan flash history help; do
  check "the page shows castorel $command" grep -q "castorel $command" "$work/man.txt"
done
check "the page names the licence" grep -q "MIT" "$work/man.txt"

# The paths that the page and README name on an installed system are the package's own.
dpkg-deb -c "$deb" | awk '{print $6}' | sed -e 's|^\.||' -e 's|/$||' >"$work/all-paths"
for doc in "$work/man.txt" "$here/../../README.md"; do
  grep -oE '(^|[ `(])/(usr|lib)/[^ `,;:)]*' "$doc" | sed -e 's/^[ `(]//' -e 's/\.$//' -e 's|/$||' | sort -u |
    while read -r path; do
      check "$(basename "$doc") names $path, which the package installs" grep -qxF "$path" "$work/all-paths"
    done >"$work/doc-paths.txt"
  cat "$work/doc-paths.txt"
  failures=$((failures + $(grep -c '^FAIL' "$work/doc-paths.txt")))
done

[ $failures -eq 0 ] && echo "PASSED" || echo "$failures check(s) failed"
[ $failures -eq 0 ]
