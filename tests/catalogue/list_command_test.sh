#!/usr/bin/env bash
# castorel list against a fixture folder and against the build's sample folder.
#   list_command_test.sh <castorel> <sample folder>
set -uo pipefail
castorel=$1
sample=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture="$work/fixture"
mkdir -p "$fixture/firmware" "$fixture/updates"
: >"$fixture/firmware/VI640_3_1_2.bin"
: >"$fixture/firmware/VI640_3_1_10.bin"
: >"$fixture/firmware/VI680_1_0_0.bin"
: >"$fixture/updates/BT_1_2_3.DFU"
: >"$fixture/updates/BT_1_0_0"$'\xff'".DFU"   # not UTF-8: shown as U+FFFD
: >"$fixture/updates/FP_4_5_6 \"beta\".FPU"
dir=$(cd "$fixture" && pwd -P)

# --- JSON: exactly one object with every record, the current ones marked ---
expected='{"format":2,"folder":"'$dir'","model":"VI640","title":"VI640 Fw: 3.1.10 BT: 1.2 FP: 4.5",'
expected+='"images640":[{"path":"'$dir'/firmware/VI640_3_1_10.bin","name":"VI640_3_1_10.bin","major":3,"minor":1,"build":10,"version":"3.1.10","current":true},'
expected+='{"path":"'$dir'/firmware/VI640_3_1_2.bin","name":"VI640_3_1_2.bin","major":3,"minor":1,"build":2,"version":"3.1.2","current":false}],'
expected+='"images680":[{"path":"'$dir'/firmware/VI680_1_0_0.bin","name":"VI680_1_0_0.bin","major":1,"minor":0,"build":0,"version":"1.0.0","current":true}],'
expected+='"dfu":[{"path":"'$dir'/updates/BT_1_2_3.DFU","name":"BT_1_2_3.DFU","major":1,"minor":2,"build":3,"version":"1.2","current":true},'
expected+='{"path":"'$dir'/updates/BT_1_0_0'$'\xef\xbf\xbd''.DFU","name":"BT_1_0_0'$'\xef\xbf\xbd''.DFU","major":1,"minor":0,"build":0,"version":"1.0","current":false}],'
expected+='"fpu":[{"path":"'$dir'/updates/FP_4_5_6 \"beta\".FPU","name":"FP_4_5_6 \"beta\".FPU","major":4,"minor":5,"build":6,"version":"4.5","current":true}]}'
actual=$("$castorel" list --dir "$fixture" --json)
rc=$?
[ $rc -eq 0 ] || fail "list --json exited $rc"
if [ "$actual" != "$expected" ]; then
  fail "list --json printed something else"
  diff <(echo "$expected" | tr '{' '\n') <(echo "$actual" | tr '{' '\n')
fi

# --- relative DIR and the VI680 model; patterns resolve inside DIR, the VI640 list is left out ---
actual=$(cd "$work" && "$castorel" list --dir fixture --model vi680 --json)
case "$actual" in
  '{"format":2,"folder":"'"$dir"'","model":"VI680","title":"VI680 Fw: 1.0.0 BT: 1.2 FP: 4.5","images680":'*) ;;
  *) fail "relative --dir with --model vi680: $actual" ;;
esac

# --- table output: current records marked, title last ---
table=$("$castorel" list --dir "$fixture")
grep -q '^  \* VI640_3_1_10.bin  *3  *1  *10  3.1.10$' <<<"$table" || fail "table lacks the current VI640 row"
grep -q '^    VI640_3_1_2.bin  *3  *1  *2  3.1.2$' <<<"$table" || fail "table lacks the second VI640 row"
[ "$(tail -n 1 <<<"$table")" = "Title: VI640 Fw: 3.1.10 BT: 1.2 FP: 4.5" ] || fail "table title: $(tail -n 1 <<<"$table")"

# --- an empty folder: every list empty, the title says none ---
mkdir "$work/empty"
actual=$("$castorel" list --dir "$work/empty" --json)
empty_dir=$(cd "$work/empty" && pwd -P)
[ "$actual" = '{"format":2,"folder":"'"$empty_dir"'","model":"VI640","title":"VI640 Fw: none BT: none FP: none","images640":[],"images680":[],"dfu":[],"fpu":[]}' ] \
  || fail "empty folder: $actual"

# --- usage errors: message on stderr, nothing on stdout, exit 2 ---
expect_error() {  # expect_error <stderr pattern> <args...>
  local pattern=$1; shift
  local out err rc
  out=$("$castorel" "$@" 2>"$work/stderr"); rc=$?
  err=$(cat "$work/stderr")
  [ $rc -eq 2 ] || fail "'$*' exited $rc"
  [ -z "$out" ] || fail "'$*' printed to stdout: $out"
  grep -q -- "$pattern" <<<"$err" || fail "'$*' stderr lacks '$pattern': $err"
}
expect_error "--dir: no folder '$work/missing'" list --dir "$work/missing"
expect_error "--dir: '$fixture/firmware/VI640_3_1_2.bin' is not a folder" list --dir "$fixture/firmware/VI640_3_1_2.bin"
expect_error "VI700 not in {VI640,VI680}" list --model VI700 --dir "$fixture"
expect_error "argument was not expected: --bogus" list --bogus
expect_error "--dir: 1 required DIR missing" list --dir
expect_error "A subcommand is required" 
expect_error "unknown command 'flsh'" flsh

# --- the sample folder: the six files, each image within its model's flash ---
sample_dir=$(cd "$sample" && pwd -P)
actual=$("$castorel" list --dir "$sample" --json)
case "$actual" in
  '{"format":2,"folder":"'"$sample_dir"'","model":"VI640","title":"VI640 Fw: 3.1.2 BT: 1.2 FP: 4.5",'*) ;;
  *) fail "sample folder: $actual" ;;
esac
check_size() {  # check_size <file> <largest size>
  local size
  size=$(stat -c %s "$sample/$1" 2>/dev/null) || { fail "sample lacks $1"; return; }
  [ "$size" -gt 0 ] && [ "$size" -le "$2" ] || fail "$1 has $size bytes, limit $2"
}
check_size firmware/VI640_3_1_2.bin 262144
check_size firmware/VI640_3_0_7.bin 262144
check_size firmware/VI680_2_0_1.bin 524288
check_size firmware/VI680_1_0_0.bin 524288
check_size updates/BT_1_2_3.DFU 1048576
check_size updates/FP_4_5_6.FPU 1048576

[ $failures -eq 0 ] && echo "castorel list: all checks passed"
exit $((failures > 0))
