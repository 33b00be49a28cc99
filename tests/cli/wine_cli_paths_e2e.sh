#!/usr/bin/env bash
# castorel-cli.exe under Wine with folders whose names are not ASCII (Latin, Cyrillic, Japanese):
# every path option of every command, an installation in such a folder, runs started inside one
# without --dir, a profile folder of that name holding the update history, and paths in the \\?\
# form, some over MAX_PATH. Wine hands such arguments to a program only under a UTF-8 locale, so
# every run sets one.
#   wine_cli_paths_e2e.sh <castorel-cli.exe> <castorel-sim> <applet> <source dir>
# Exit 77 (skipped) when the native simulator has not been built.
set -uo pipefail
exe=$1 sim=$2 applet=$3 source=$4

if [ ! -x "$sim" ]; then
  echo "skipped: no native castorel-sim at $sim (build the native tree first)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/castorel-wine-paths.XXXXXX")
. "$source/scripts/simulator.sh"
. "$source/scripts/wine-test-session.sh"
W=
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
saved_path=
path_saved=
restore_profile() {
  [ -n "$W" ] || return 0
  LC_ALL=C.UTF-8 $W reg add "$shell_folders" /v 'Local AppData' /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' \
    /f >/dev/null 2>&1
}
cleanup() {
  sim_stop
  restore_profile
  if [ -n "$path_saved" ]; then
    if [ -n "$saved_path" ]; then
      LC_ALL=C.UTF-8 $W reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$saved_path" /f >/dev/null 2>&1
    else
      $W reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1
    fi
  fi
  [ -z "${profiles:-}" ] || rm -rf "${profiles[@]}"
  wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

wine_session_use "$work" || exit 1
W=$WINELOADER
link=${CASTOREL_COM9_LINK:?the Wine session names no COM9 link}

mkdir -p "$work/elsewhere"
here="$work/elsewhere"
install=
cli() {  # cli <args...>: run in $here; stdout to $work/out, stderr to $work/err, the exit code returned
  (cd "$here" && LC_ALL=C.UTF-8 CASTOREL_WINE_TIMEOUT=120 CASTOREL_SAMBA_PORTS=COM9 \
    bash "$source/scripts/wine-run" "$install/bin/castorel-cli.exe" "$@" >"$work/out" 2>"$work/err")
}
winpath() { echo "Z:${1//\//\\}"; }

status=0
fail() { echo "FAILED: $*"; echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; status=1; }
expect_code() {  # expect_code <want> <got> <what>
  [ "$2" -eq "$1" ] || fail "$3: exit code $2, expected $1"
}
flashed() {  # flashed <image> <what>: the simulator's flash begins with the image
  cmp -s -n "$(stat -c %s "$1")" "$1" "$work/flash.bin" || fail "$2: the simulator's flash differs from the image"
}
flash_run() {  # flash_run <what> <args...>: one run against a fresh simulator on COM9
  local what=$1
  shift
  rm -f "$work/flash.bin"
  sim_start "$sim" "$work/flash.bin.ready" "$work/flash.bin.log" --chip sam7s512 --link "$link" \
    --dump "$work/flash.bin" || exit 1
  cli flash --port COM9 "$@"
  local code=$?
  sim_stop
  expect_code 0 $code "$what"
}
# json_has <key> <value> <what>: some "key" anywhere in the JSON on stdout has the value (paths
# compared without case, as Windows compares them), whatever object the key sits in.
json_has() {
  python3 - "$work/out" "$1" "$2" <<'EOF' || fail "$3"
import json, sys
def values(node, key):
    if isinstance(node, dict):
        for k, v in node.items():
            if k == key:
                yield v
            yield from values(v, key)
    elif isinstance(node, list):
        for v in node:
            yield from values(v, key)
found = list(values(json.loads(open(sys.argv[1], encoding="utf-8").read()), sys.argv[2]))
assert sys.argv[3].lower() in [v.lower() for v in found if isinstance(v, str)], (sys.argv[3], found)
EOF
}
# The user's PATH as a .reg export shows it (UTF-16, so any letter comes through whole).
user_path() {
  rm -f "$work/env.reg"
  $W reg export 'HKCU\Environment' "$(winpath "$work/env.reg")" /y >/dev/null 2>&1 || return 1
  python3 - "$work/env.reg" <<'EOF'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
text = re.sub(r"\\\r?\n\s*", "", text)  # a long value goes on over lines ending in a backslash
for line in text.splitlines():
    m = re.match(r'"Path"=(hex\(2\):|")(.*)', line, re.I)
    if m and m.group(1) == '"':
        print(m.group(2).rstrip('"').replace("\\\\", "\\"))
    elif m:
        data = bytes(int(b, 16) for b in re.findall(r"[0-9a-f]{2}", m.group(2)))
        print(data.decode("utf-16-le").rstrip("\0"))
EOF
}
saved_path=$(user_path)
path_saved=1

profiles=()
number=0
for name in jürgen Юрий ユーザー; do
  number=$((number + 1))
  folder="$work/users/$name/nuvra"
  mkdir -p "$folder/firmware" "$folder/Bilder"
  image="$folder/firmware/VI640_1_2_$number.bin"
  head -c $((4000 + number)) /dev/urandom >"$image"
  other="$folder/Bilder/$name.bin"
  head -c 3001 /dev/urandom >"$other"
  dir=$(winpath "$folder")
  # The user's own installation, as the installer lays it out: the tool alone in bin\, the applet
  # (which each flash run below takes from there) and the firmware folder beside it, and the
  # setup's program and uninstaller that mark the folder as the installation.
  install="$work/users/$name/AppData/Local/Programs/Castorel"
  mkdir -p "$install/bin" "$install/applets" "$install/firmware"
  cp "$exe" "$install/bin/castorel-cli.exe"
  cp "$applet" "$install/applets/"
  : >"$install/Castorel.exe"
  : >"$install/Uninstall.exe"
  head -c 100 /dev/urandom >"$install/firmware/VI680_3_0_$number.bin"

  # The user's profile under that name: the history goes to its AppData\Local.
  profile="$WINEPREFIX/drive_c/users/$name"
  profiles+=("$profile")
  mkdir -p "$profile/AppData/Local"
  LC_ALL=C.UTF-8 $W reg add "$shell_folders" /v 'Local AppData' /t REG_EXPAND_SZ \
    /d "C:\\users\\$name\\AppData\\Local" /f >/dev/null 2>&1 || fail "$name: cannot move Local AppData"
  history_win="C:\\users\\$name\\AppData\\Local\\Castorel\\history.jsonl"

  # --- list --dir: the catalogue of the folder, its paths whole ---
  here="$work/elsewhere"
  cli list --dir "$dir" --json
  expect_code 0 $? "$name: list --dir"
  json_has path "$dir\\firmware\\VI640_1_2_$number.bin" "$name: list --dir paths"
  cli list --dir "$(winpath "$install")" --json
  expect_code 0 $? "$name: list --dir of the installation"
  json_has path "$(winpath "$install")\\firmware\\VI680_3_0_$number.bin" "$name: list --dir of the installation"

  # --- a folder that is not there: a usage error that names it ---
  for command in "list" "flash --port COM9 --model VI640" "info --port COM9" "verify --port COM9 --model VI640"; do
    # shellcheck disable=SC2086
    cli $command --dir "$dir\\fehlt"
    expect_code 2 $? "$name: $command --dir of a missing folder"
    grep -qF "no folder '$dir\\fehlt'" "$work/err" || fail "$name: $command --dir of a missing folder: message"
  done

  # --- flash --dir: the model's current image of that folder ---
  flash_run "$name: flash --dir" --model VI640 --dir "$dir"
  grep -qiF "Image: $dir\\firmware\\VI640_1_2_$number.bin (version 1.2.$number)" "$work/out" ||
    fail "$name: flash --dir: the image shown"
  flashed "$image" "$name: flash --dir"

  # --- flash --image: a file in such a folder, as shown and recorded, and --backup into it ---
  flash_run "$name: flash --image" --image "$dir\\Bilder\\$name.bin" --json --backup "$dir\\Bilder\\before-$name.bin"
  json_has image_file "$dir\\Bilder\\$name.bin" "$name: flash --image: image_file"
  json_has backup_file "$dir\\Bilder\\before-$name.bin" "$name: flash --backup: backup_file"
  [ "$(stat -c %s "$folder/Bilder/before-$name.bin" 2>/dev/null)" = 524288 ] ||
    fail "$name: flash --backup: the backup is not the whole flash"
  flashed "$other" "$name: flash --image"

  # --- inside the folder, without --dir: the current folder read whole ---
  here="$folder"
  cli list
  expect_code 0 $? "$name: list in the folder"
  grep -qiF "Firmware catalogue of $dir (model VI640)" "$work/out" || fail "$name: list in the folder: the folder shown"
  grep -qF "VI640_1_2_$number.bin" "$work/out" || fail "$name: list in the folder: the image"
  flash_run "$name: flash in the folder" --model VI640
  grep -qiF "Image: $dir\\firmware\\VI640_1_2_$number.bin" "$work/out" || fail "$name: flash in the folder: image shown"
  flashed "$image" "$name: flash in the folder"
  flash_run "$name: flash --image relative" --image "Bilder\\$name.bin" --json
  json_has image_file "$dir\\Bilder\\$name.bin" "$name: flash --image relative: image_file"
  flashed "$other" "$name: flash --image relative"
  here="$work/elsewhere"

  # --- info --dir, read FILE and verify --image in the folder; inside it, without --dir ---
  rm -f "$work/flash.bin"
  sim_start "$sim" "$work/flash.bin.ready" "$work/flash.bin.log" --chip sam7s512 --link "$link" \
    --dump "$work/flash.bin" --flash-image "$image" || exit 1
  held="$dir\\firmware\\VI640_1_2_$number.bin"
  cli info --port COM9 --dir "$dir" --json
  expect_code 0 $? "$name: info --dir"
  json_has path "$held" "$name: info --dir: the image held"
  cli read --port COM9 --json "$dir\\Bilder\\flash-$name.bin"
  expect_code 0 $? "$name: read FILE"
  json_has file "$dir\\Bilder\\flash-$name.bin" "$name: read FILE: the file"
  [ "$(stat -c %s "$folder/Bilder/flash-$name.bin" 2>/dev/null)" = 524288 ] || fail "$name: read FILE: not the whole flash"
  cli verify --port COM9 --json --image "$held"
  expect_code 0 $? "$name: verify --image"
  json_has image "$held" "$name: verify --image: the image"
  here="$folder"
  cli info --port COM9 --json
  expect_code 0 $? "$name: info in the folder"
  json_has path "$held" "$name: info in the folder: the image held"
  cli read --port COM9 --json "Bilder\\relative-$name.bin"
  expect_code 0 $? "$name: read FILE relative"
  json_has file "$dir\\Bilder\\relative-$name.bin" "$name: read FILE relative: the file"
  cmp -s "$folder/Bilder/flash-$name.bin" "$folder/Bilder/relative-$name.bin" || fail "$name: read FILE relative: the bytes"
  cli verify --port COM9 --model VI640 --json
  expect_code 0 $? "$name: verify --model in the folder"
  json_has image "$held" "$name: verify --model in the folder: the image"
  here="$work/elsewhere"
  sim_stop

  # --- the history in the profile: four runs, each image's path whole ---
  [ "$(wc -l <"$profile/AppData/Local/Castorel/history.jsonl" 2>/dev/null)" = 4 ] ||
    fail "$name: the profile's history.jsonl does not hold the four runs"
  cli history --json
  expect_code 0 $? "$name: history"
  json_has file "$history_win" "$name: history: the file"
  json_has image_file "$dir\\firmware\\VI640_1_2_$number.bin" "$name: history: the --dir run's image"
  json_has image_file "$dir\\Bilder\\$name.bin" "$name: history: the --image run's image"
  cli history
  expect_code 0 $? "$name: history as text"
  grep -qiF "Update history ($history_win)" "$work/out" || fail "$name: history as text: the file shown"

  # --- user-path: the folder added to the user's PATH and taken out, letters intact ---
  bin="$dir\\bin"
  cli user-path add "$bin"
  expect_code 0 $? "$name: user-path add"
  after=$(user_path)
  [ "$after" = "${saved_path:+$saved_path;}$bin" ] || fail "$name: user-path add: PATH is '$after'"
  cli user-path add "$bin\\"
  expect_code 3 $? "$name: user-path add of a folder already there"
  cli user-path add "$(python3 -c 'import sys; print(sys.argv[1].upper())' "$bin")"
  expect_code 3 $? "$name: user-path add of the folder in capitals"
  cli user-path remove "$bin"
  expect_code 0 $? "$name: user-path remove"
  [ "$(user_path)" = "$saved_path" ] || fail "$name: user-path remove: PATH is '$(user_path)'"
  echo "$name: done"
done

# --- the \\?\ form: --dir of a folder, and --image and --backup over MAX_PATH (the catalogue, the
# program's own, leaves out images whose path is longer) ---
verbatim() { echo "\\\\?\\$(winpath "$1")"; }
short="$work/verbatim"
mkdir -p "$short/firmware"
head -c 5000 /dev/urandom >"$short/firmware/VI640_2_0_0.bin"
cli list --dir "$(verbatim "$short")" --json
expect_code 0 $? "list --dir in the \\\\?\\ form"
json_has path "$(winpath "$short")\\firmware\\VI640_2_0_0.bin" "list --dir in the \\\\?\\ form: the image's path"
flash_run "flash --dir in the \\\\?\\ form" --model VI640 --dir "$(verbatim "$short")"
flashed "$short/firmware/VI640_2_0_0.bin" "flash --dir in the \\\\?\\ form"
long="$work/long"
for i in 1 2 3 4 5 6; do long="$long/folder-$i-$(printf '%040d' 0)"; done
mkdir -p "$long"
head -c 6000 /dev/urandom >"$long/image.bin"
[ ${#long} -gt 260 ] || fail "the long folder has only ${#long} characters"
flash_run "flash --image and --backup over MAX_PATH" --image "$(verbatim "$long/image.bin")" \
  --backup "$(verbatim "$long/backup.bin")"
flashed "$long/image.bin" "flash --image over MAX_PATH"
[ "$(stat -c %s "$long/backup.bin" 2>/dev/null)" = 524288 ] || fail "flash --backup over MAX_PATH: not the whole flash"
echo "verbatim paths: done"

restore_profile
exit $status
