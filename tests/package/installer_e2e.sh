#!/usr/bin/env bash
# The Windows installer end to end under Wine, in a fresh prefix of its own.
#
#   per_user    /S: the files, the per-user class keys exact and nothing under HKLM, the
#               "Apps & features" entry and the Start-menu shortcut. The program, started from
#               the installed folder, updates castorel-sim through the wizard; Wine's COM reads
#               only the machine's classes, so the per-user keys are copied there first.
#               A running Castorel.exe stops a reinstall before anything is written; a newer
#               installed version is not replaced; an older or the same one is upgraded in
#               place. The quiet uninstall removes files, keys and entry and keeps a firmware
#               file the user added.
#               The command-line tool sits alone in bin\ and takes the installation's applet (a
#               copy of it elsewhere takes none from the folder above); the user's PATH, far
#               longer than the installer's own strings, is left alone unless /ADDTOPATH asks,
#               then gains bin\ and loses exactly that entry on uninstall.
#               The install folder in other spellings (capitals, trailing dots, spaces and
#               backslashes, \. and ..) is the same installation and is recorded as Windows
#               resolves it; one given with a trailing dot uninstalls without a dead entry. A
#               folder too long for its files to stay within MAX_PATH, or one with ";" when bin\
#               is to go on PATH, is refused before anything is written.
#   all_users   the same with /ALLUSERS: Program Files, HKLM, no copy.
#
#   installer_e2e.sh per_user|all_users <setup.exe> <castorel-sim> <wizard_driver.exe> <work dir>
set -uo pipefail
export LC_ALL=C  # one sort order for the file lists
[ $# -eq 5 ] || { echo "usage: installer_e2e.sh per_user|all_users <setup.exe> <castorel-sim> <driver> <work dir>" >&2; exit 2; }
scope=$1
setup=$(realpath -m -- "$2")
sim_exe=$3
driver_exe=$4
work=$(realpath -m -- "$5")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
session=$work/session
. "$root/scripts/simulator.sh"
. "$root/scripts/wine-test-session.sh"
app_pid=""

log() { echo "installer_e2e[$scope]: $*"; }
fail() { log "FAILED: $*"; exit 1; }
cleanup() {
  [ -n "$app_pid" ] && kill_tree "$app_pid"
  sim_stop
  wine_session_end  # the prefix goes; the logs stay
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

case $scope in
  per_user) setup_args=(/S); other_args=(/S /ALLUSERS); class_root=HKCU; other_root=HKLM
            display_name="Castorel (current user)" ;;
  all_users) setup_args=(/S /ALLUSERS); other_args=(/S); class_root=HKLM; other_root=HKCU
             display_name="Castorel (all users)" ;;
  *) echo "installer_e2e: unknown scope $scope" >&2; exit 2 ;;
esac
[ -f "$setup" ] || fail "no installer at $setup"
[ -x "$sim_exe" ] || fail "no castorel-sim at $sim_exe"
[ -f "$driver_exe" ] || fail "no wizard driver at $driver_exe"
version=$(basename "$setup" | sed -n 's/^Castorel-\(.*\)-setup\.exe$/\1/p')
[ -n "$version" ] || fail "no version in the installer's name $(basename "$setup")"

rm -rf "$work"
mkdir -p "$work"
log "starting a fresh Wine session"
wine_session_use --fresh "$session" || fail "no Wine session"

wine() { timeout 120 "$WINELOADER" "$@" </dev/null; }
windows_path() { echo "Z:$1" | tr / '\\'; }
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
shell_folder() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }

# reg_values <key>: "name<TAB>type<TAB>data" per value; fails when the key is missing.
reg_values() {
  local out
  out=$(wine reg query "$1" 2>/dev/null) || return 1
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    \(.*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p;s/^    \(.*\)    \(REG_[A-Z_]*\)$/\1\t\2\t/p'
}
value_of() {  # value_of <values> <name>
  printf '%s\n' "$1" | awk -F'\t' -v name="$2" '$1 == name { print $3; found = 1 } END { exit !found }'
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
expect_value() {  # expect_value <values> <name> <expected> <key for the message>
  local got
  got=$(value_of "$1" "$2") || fail "$4 has no value $2"
  [ "$got" = "$3" ] || fail "$4 $2 is \"$got\", not \"$3\""
}

run_setup() {  # run_setup <args...>: the installer's exit code
  wine "$(windows_path "$setup")" "$@"
}

clsid='{E5613594-5C29-4F8A-8AFF-AE7F0721D52D}'
class_key="Software\\Classes\\CLSID\\$clsid"
entry_key="$class_root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Castorel"
other_entry_key="$other_root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Castorel"
if [ "$scope" = per_user ]; then
  win_dir="$(shell_folder LOCALAPPDATA)\\Programs\\Castorel"
  start_menu="$(shell_folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs"
else
  win_dir="$(shell_folder ProgramFiles)\\Castorel"
  start_menu="$(shell_folder ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs"
fi
dir=$(unix_path "$win_dir")
shortcut=$(unix_path "$start_menu\\Castorel.lnk")
[ -n "$dir" ] && [ -n "$shortcut" ] || fail "cannot name the install folder in the prefix"

# The user's PATH as reg.exe shows it, or nothing.
user_path() {
  wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}
long_path=$(for i in $(seq 150); do printf 'C:\\Tools\\Folder%03d;' "$i"; done)%USERPROFILE%\\bin
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null || fail "cannot set PATH"
[ "$(user_path)" = "$long_path" ] || fail "the long PATH did not go in whole"

# --- install ---
log "installing: ${setup_args[*]}"
run_setup "${setup_args[@]}"
rc=$?
[ $rc -eq 0 ] || fail "the installer exited $rc"

(cd "$dir" && find . -mindepth 1 | sort) >"$work/installed"
cat >"$work/expected" <<LIST
./Castorel.exe
./CastorelBoot.dll
./GetNuvraDrives.dll
./License.txt
./Uninstall.exe
./applets
./applets/applet-flash-at91sam7s512.bin
./bin
./bin/castorel-cli.exe
./firmware
./updates
LIST
diff -u "$work/expected" "$work/installed" || fail "the installed folder is not as expected"
for binary in Castorel.exe CastorelBoot.dll GetNuvraDrives.dll bin/castorel-cli.exe; do
  x86_64-w64-mingw32-objdump -h "$dir/$binary" | grep -q '\.debug_' && fail "$binary is not stripped"
done
log "files in place: $win_dir (firmware and updates empty, binaries stripped)"
[ "$(user_path)" = "$long_path" ] || fail "PATH changed although /ADDTOPATH was not given"
cli_version=$(cd "$work" && wine "$win_dir\\bin\\castorel-cli.exe" --version | tr -d '\r')
[ "$cli_version" = "castorel-cli $version" ] || fail "the installed castorel-cli says \"$cli_version\""
log "castorel-cli in bin\\ runs; PATH untouched"
# Its applet is the installation's: the run gets as far as the port (checked after the inputs).
# A copy of it in a downloads folder takes none from the folder above, though one lies there.
head -c 4096 /dev/urandom >"$work/image.bin"
copy=$work/downloads/castorel
mkdir -p "$copy" "$work/downloads/applets"
cp "$dir/bin/castorel-cli.exe" "$copy/"
cp "$dir/applets/applet-flash-at91sam7s512.bin" "$work/downloads/applets/"
flash_missing_port() {  # flash_missing_port <castorel-cli.exe>: its output, then its exit code
  (cd "$work" && wine "$1" flash --port COM87 --image "$(windows_path "$work/image.bin")" 2>&1)
  echo "exit $?"
}
out=$(flash_missing_port "$win_dir\\bin\\castorel-cli.exe")
echo "$out" | grep -q "COM87: no such port" || fail "the installed castorel-cli: $out"
out=$(flash_missing_port "$(windows_path "$copy")\\castorel-cli.exe")
echo "$out" | grep -q "no flash applet found" || fail "a copy of castorel-cli: $out"
log "the installed castorel-cli takes the installation's applet; a copy elsewhere takes none from above"

server=$(reg_values "$class_root\\$class_key\\InprocServer32") || fail "no $class_root class key"
expect_value "$server" "(Default)" "$win_dir\\CastorelBoot.dll" "$class_root InprocServer32"
expect_value "$server" ThreadingModel Both "$class_root InprocServer32"
key_exists "$other_root\\$class_key" && fail "the class is registered under $other_root too"
log "boot library registered under $class_root only"

entry=$(reg_values "$entry_key") || fail "no uninstall entry $entry_key"
expect_value "$entry" DisplayName "$display_name" "$entry_key"
expect_value "$entry" DisplayVersion "$version" "$entry_key"
expect_value "$entry" Publisher Velkora "$entry_key"
expect_value "$entry" DisplayIcon "$win_dir\\Castorel.exe,0" "$entry_key"
expect_value "$entry" UninstallString "\"$win_dir\\Uninstall.exe\"" "$entry_key"
expect_value "$entry" QuietUninstallString "\"$win_dir\\Uninstall.exe\" /S" "$entry_key"
expect_value "$entry" NoModify 0x1 "$entry_key"
expect_value "$entry" NoRepair 0x1 "$entry_key"
size=$(value_of "$entry" EstimatedSize) || fail "no EstimatedSize"
[ $((size)) -gt 100 ] || fail "EstimatedSize $size KB is too small for the installed files"
key_exists "$other_entry_key" && fail "an uninstall entry under $other_root too"
log "uninstall entry complete ($((size)) KB)"

# Both scopes would share one COM class: the other scope is refused while this one is installed.
run_setup "${other_args[@]}"
rc=$?
# 1638 on Windows; Wine hands a Linux parent only the low 8 bits of an exit code.
[ $rc -eq $((1638 & 255)) ] || fail "installing for the other scope over this one exited $rc, not 1638 (102 under Wine)"
key_exists "$other_entry_key" && fail "the refused install wrote an uninstall entry under $other_root"
key_exists "$other_root\\$class_key" && fail "the refused install registered the class under $other_root"
log "an install for the other scope is refused (1638)"

[ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
fields=$(python3 "$here/shortcut_fields.py" "$shortcut") || fail "cannot read the shortcut"
[ "$(echo "$fields" | sed -n 's/^workdir=//p')" = "$win_dir" ] ||
  fail "the shortcut's working folder is not the install folder: $fields"
log "Start-menu shortcut starts Castorel in $win_dir"

# --- an update through the installed program ---
if [ "$scope" = per_user ]; then
  wine reg copy "HKCU\\$class_key" "HKLM\\$class_key" /s /f >/dev/null || fail "cannot copy the class keys"
fi
user_image=$dir/firmware/VI640_3_1_2.bin  # the user's own file: it stays through the uninstall
head -c 70001 /dev/urandom >"$user_image"
dump=$work/flash.bin
sim_start "$sim_exe" "$work/sim.out" "$work/sim.log" --chip sam7s256 --link "$CASTOREL_COM9_LINK" --dump "$dump" ||
  fail "castorel-sim did not come up"
log "updating the simulated VI640 with the installed program"
(cd "$dir" && CASTOREL_SAMBA_PORTS=COM9 CASTOREL_WINE_TIMEOUT=240 \
  bash "$root/scripts/wine-run" "$driver_exe" --model 640 --version 3.1.2 --device '\usb\COM9' update) ||
  fail "the wizard driver"
sim_stop
expected=$work/expected-flash.bin
head -c 262144 /dev/zero | tr '\0' '\377' >"$expected"
dd if="$user_image" of="$expected" conv=notrunc status=none
cmp -s "$dump" "$expected" || fail "the flash does not hold the image"
log "the flash holds the image"

# --- reinstall: refused while the program runs, refused over a newer version, else in place ---
marker=$dir/applets/applet-flash-at91sam7s512.bin
rm -f "$marker"  # comes back only when the installer writes
(cd "$dir" && exec "$WINELOADER" Castorel.exe </dev/null >"$work/castorel.log" 2>&1) &
app_pid=$!
# Up once it asks for the model (no device is attached): its files are in use by then.
for _ in $(seq 120); do
  xdotool search --name "Select your NUVRA VI type" >/dev/null 2>&1 && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.5
done
xdotool search --name "Select your NUVRA VI type" >/dev/null 2>&1 || fail "Castorel.exe did not come up"
run_setup "${setup_args[@]}"
rc=$?
[ $rc -eq 32 ] || fail "with Castorel.exe running the installer exited $rc, not 32"
[ -e "$marker" ] && fail "the installer wrote files while Castorel.exe was running"
kill_tree "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=""
for _ in $(seq 60); do xdotool search --name "Select your NUVRA VI type" >/dev/null 2>&1 || break; sleep 0.5; done
log "a running Castorel.exe stops the reinstall before anything is written"

wine reg add "$entry_key" /v DisplayVersion /d 99.0.0.0 /f >/dev/null || fail "cannot fake a newer version"
run_setup "${setup_args[@]}"
rc=$?
[ $rc -eq 183 ] || fail "over a newer version the installer exited $rc, not 183"
[ -e "$marker" ] && fail "the installer wrote files over a newer version"
log "a newer installed version is not replaced"

for installed in 2.9.0.0 "$version"; do
  wine reg add "$entry_key" /v DisplayVersion /d "$installed" /f >/dev/null || fail "cannot set the version"
  rm -f "$marker"
  # The same version again, now with the tool's folder put on PATH.
  extra=()
  [ "$installed" = "$version" ] && extra=(/ADDTOPATH)
  run_setup "${setup_args[@]}" "${extra[@]}"
  rc=$?
  [ $rc -eq 0 ] || fail "over version $installed the installer exited $rc"
  [ -e "$marker" ] || fail "over version $installed the files were not written"
  entry=$(reg_values "$entry_key") || fail "the uninstall entry went"
  expect_value "$entry" DisplayVersion "$version" "$entry_key"
  [ -f "$user_image" ] || fail "the reinstall removed the user's firmware file"
done
log "installed over $version and an older version in place; the user's file stays"
[ "$(user_path)" = "$long_path;$win_dir\\bin" ] || fail "/ADDTOPATH: PATH is not the old one plus bin: $(user_path | tail -c 200)"
log "/ADDTOPATH appended $win_dir\\bin to a PATH of ${#long_path} characters"

# --- one installation per scope: another folder is refused, the same one under another spelling
# is not; a copy in another folder uninstalls without touching the installed one ---
elsewhere=$work/elsewhere-install
run_setup "${setup_args[@]}" "/D=$(windows_path "$elsewhere")"
rc=$?
[ $rc -eq 80 ] || fail "into a second folder the installer exited $rc, not 80"
[ -e "$elsewhere" ] && fail "the refused install wrote into $elsewhere"
entry=$(reg_values "$entry_key") || fail "the uninstall entry went"
expect_value "$entry" InstallLocation "$win_dir" "$entry_key"
log "a second install elsewhere is refused with 80, before anything is written"
# The same folder however it is spelt: an update in place, the entry naming the folder as Windows
# resolves it (which is where its uninstaller finds itself).
leaf=${win_dir##*\\}
parent=${win_dir%\\*}
for spelling in "${win_dir^^}\\" "$win_dir." "$win_dir. ." "$win_dir.\\" "$win_dir\\." "$win_dir\\..\\$leaf" \
  "$parent\\.\\$leaf\\"; do
  rm -f "$marker"
  run_setup "${setup_args[@]}" "/D=$spelling"
  rc=$?
  [ $rc -eq 0 ] || fail "into the same folder spelt \"$spelling\" the installer exited $rc"
  [ -e "$marker" ] || fail "into the same folder spelt \"$spelling\" the files were not written"
  entry=$(reg_values "$entry_key") || fail "the uninstall entry went"
  expect_value "$entry" InstallLocation "$win_dir" "installed as \"$spelling\": $entry_key"
  expect_value "$entry" UninstallString "\"$win_dir\\Uninstall.exe\"" "installed as \"$spelling\": $entry_key"
done
log "the same folder in capitals, with trailing dots, spaces or backslashes, \\. or .. is the same installation"

# Folders the installation cannot live in are refused before anything is written: every file's
# path must stay within MAX_PATH, and a ";" would cut bin\ in two on PATH. A folder that passes
# these checks is then refused as a second installation (80), which shows where the limit lies.
suffix='\applets\applet-flash-at91sam7s512.bin'
limit=$((259 - ${#suffix}))
base="$(windows_path "$work")\\"
name_for_length() { head -c $(($1 - ${#base})) /dev/zero | tr '\0' x; }  # a folder in $work of that full length
refused() {  # refused <exit code> <folder name in $work> <more setup arguments...>
  local want=$1 name=$2 rc
  shift 2
  run_setup "${setup_args[@]}" "$@" "/D=$base$name"
  rc=$?
  [ $rc -eq "$want" ] || fail "into $base$name ($*) the installer exited $rc, not $want"
  [ -e "$work/$name" ] && fail "the refused install into $base$name wrote files"
  entry=$(reg_values "$entry_key") || fail "the refused install into $base$name removed the entry"
  expect_value "$entry" InstallLocation "$win_dir" "$entry_key"
}
refused 80 "$(name_for_length $limit)"
refused 206 "$(name_for_length $((limit + 1)))"
refused 206 "$(name_for_length 300)"
refused 123 "Tools;Castorel" /ADDTOPATH
refused 80 "Tools;Castorel"
log "a folder over $limit characters is refused with 206, one with \";\" for PATH with 123"

orphan=$work/orphan
cp -r "$dir" "$orphan"
# _?= runs the uninstaller in place, and waits for it.
wine "$(windows_path "$orphan")\\Uninstall.exe" /S "_?=$(windows_path "$orphan")" || fail "the copy's uninstaller"
[ -e "$orphan/Castorel.exe" ] && fail "the copy's uninstaller left its own program"
entry=$(reg_values "$entry_key") || fail "a copy's uninstaller removed the installed one's entry"
expect_value "$entry" InstallLocation "$win_dir" "$entry_key"
[ -f "$shortcut" ] || fail "a copy's uninstaller removed the installed one's shortcut"
key_exists "$class_root\\$class_key" || fail "a copy's uninstaller removed the installed one's registration"
log "a copy's uninstaller leaves the installed one's entry, shortcut and registration"

# --- uninstall, as "Apps & features" runs it quietly ---
entry=$(reg_values "$entry_key") || fail "the uninstall entry went"
quiet=$(value_of "$entry" QuietUninstallString)
log "uninstalling: $quiet"
# "<program>" <arguments>, run as Windows would split it.
uninstaller=$(echo "$quiet" | sed -n 's/^"\([^"]*\)" *\(.*\)$/\1/p')
read -r -a uninstall_args <<<"$(echo "$quiet" | sed -n 's/^"[^"]*" *\(.*\)$/\1/p')"
[ -n "$uninstaller" ] || fail "cannot read the quiet uninstall command"
wine "$uninstaller" "${uninstall_args[@]}" || fail "the uninstaller did not start"
# The uninstaller runs on from a copy of itself; it removes the entry last.
for _ in $(seq 120); do key_exists "$entry_key" || break; sleep 1; done
key_exists "$entry_key" && fail "the uninstall entry is still there"
sleep 2
(cd "$dir" && find . -mindepth 1 | sort) >"$work/left"
printf './firmware\n./firmware/VI640_3_1_2.bin\n' >"$work/expected-left"
diff -u "$work/expected-left" "$work/left" || fail "the uninstall left other files, or removed the user's"
key_exists "$class_root\\$class_key" && fail "the $class_root class key is still there"
[ -e "$shortcut" ] && fail "the Start-menu shortcut is still there"
log "uninstalled: files, registration, shortcut and entry gone; the user's firmware file stays"
[ "$(user_path)" = "$long_path" ] || fail "after the uninstall PATH is not the old one: $(user_path | tail -c 200)"
log "the uninstall took bin out of PATH and nothing else"

# --- a folder given with a trailing dot: recorded as Windows resolves it, so that its uninstaller
# removes the entry and the other scope may be installed afterwards ---
dotted=$work/dotted
run_setup "${setup_args[@]}" "/D=$(windows_path "$dotted")."
rc=$?
[ $rc -eq 0 ] || fail "into a folder with a trailing dot the installer exited $rc"
[ -f "$dotted/Uninstall.exe" ] || fail "the install with a trailing dot did not write $dotted"
entry=$(reg_values "$entry_key") || fail "no uninstall entry for the folder with a trailing dot"
expect_value "$entry" InstallLocation "$(windows_path "$dotted")" "$entry_key"
wine "$(windows_path "$dotted")\\Uninstall.exe" /S || fail "the uninstaller did not start"
for _ in $(seq 120); do key_exists "$entry_key" || break; sleep 1; done
key_exists "$entry_key" && fail "the uninstaller left a dead entry for the folder given with a trailing dot"
run_setup "${other_args[@]}"
rc=$?
[ $rc -eq 0 ] || fail "after that uninstall the other scope's install exited $rc"
log "installed as \"$(windows_path "$dotted").\", uninstalled without a dead entry; the other scope installs"
log "PASSED"
