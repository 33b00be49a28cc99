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

# --- JSON: exactly one object with every record ---
expected='{"model":"VI640","title":"VI640 Fw: 3.1.10 BT: 1.2 FP: 4.5",'
expected+='"images640":[{"path":"'$dir'/firmware/VI640_3_1_10.bin","name":"VI640_3_1_10.bin","major":3,"minor":1,"build":10,"version":"3.1.10"},'
expected+='{"path":"'$dir'/firmware/VI640_3_1_2.bin","name":"VI640_3_1_2.bin","major":3,"minor":1,"build":2,"version":"3.1.2"}],'
expected+='"images680":[{"path":"'$dir'/firmware/VI680_1_0_0.bin","name":"VI680_1_0_0.bin","major":1,"minor":0,"build":0,"version":"1.0.0"}],'
expected+='"dfu":[{"path":"'$dir'/updates/BT_1_2_3.DFU","name":"BT_1_2_3.DFU","major":1,"minor":2,"build":3,"version":"1.2"},'
expected+='{"path":"'$dir'/updates/BT_1_0_0'$'\xef\xbf\xbd''.DFU","name":"BT_1_0_0'$'\xef\xbf\xbd''.DFU","major":1,"minor":0,"build":0,"version":"1.0"}],'
expected+='"fpu":[{"path":"'$dir'/updates/FP_4_5_6 \"beta\".FPU","name":"FP_4_5_6 \"beta\".FPU","major":4,"minor":5,"build":6,"version":"4.5"}]}'
actual=$("$castorel" list --dir "$fixture" --json)
rc=$?
[ $rc -eq 0 ] || fail "list --json exited $rc"
if [ "$actual" != "$expected" ]; then
  fail "list --json printed something else"
  diff <(echo "$expected" | tr '{' '\n') <(echo "$actual" | tr '{' '\n')
fi

# --- relative DIR and the VI680 model; patterns resolve inside DIR ---
actual=$(cd "$work" && "$castorel" list --dir fixture --model vi680 --json)
case "$actual" in
  '{"model":"VI680","title":"VI680 Fw: 1.0.0 BT: 1.2 FP: 4.5",'*) ;;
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
[ "$actual" = '{"model":"VI640","title":"VI640 Fw: none BT: none FP: none","images640":[],"images680":[],"dfu":[],"fpu":[]}' ] \
  || fail "empty folder: $actual"

# --- errors: message on stderr, nothing on stdout, non-zero exit ---
expect_error() {  # expect_error <stderr pattern> <args...>
  local pattern=$1; shift
  local out err rc
  out=$("$castorel" "$@" 2>"$work/stderr"); rc=$?
  err=$(cat "$work/stderr")
  [ $rc -ne 0 ] || fail "'$*' exited 0"
  [ -z "$out" ] || fail "'$*' printed to stdout: $out"
  grep -q -- "$pattern" <<<"$err" || fail "'$*' stderr lacks '$pattern': $err"
}
expect_error "cannot open folder '$work/missing'" list --dir "$work/missing"
expect_error "unknown model 'VI700'" list --model VI700 --dir "$fixture"
expect_error "unknown option '--verbose'" list --verbose
expect_error "--dir needs a value" list --dir
expect_error "usage: castorel" 
expect_error "unknown command 'flsh'" flsh

# --- the sample folder: the six files, each image within its model's flash ---
actual=$("$castorel" list --dir "$sample" --json)
case "$actual" in
  '{"model":"VI640","title":"VI640 Fw: 3.1.2 BT: 1.2 FP: 4.5",'*) ;;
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
