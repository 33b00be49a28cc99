#!/usr/bin/env bash
# A program installed deeper than MAX_PATH still reads its own version block: the resource
# tests' executable, which carries the program's block, is copied into such a folder and runs
# its own-block test from there.
#   deep_install_test.sh <wine-run> <castorel_resource_tests.exe>
set -euo pipefail
wine_run=$1
exe=$2
top=$(mktemp -d "${TMPDIR:-/tmp}/castorel-deep.XXXXXX")
trap 'rm -rf "$top"' EXIT
dir=$top
for level in $(seq 1 10); do dir=$dir/an-install-folder-with-a-long-name-$level; done
mkdir -p "$dir"
# Z:\ plus this path must not fit in 260 characters.
[ ${#dir} -gt 300 ] || { echo "deep folder too short: $dir" >&2; exit 1; }
cp "$exe" "$dir/Castorel.exe"
bash "$wine_run" "$dir/Castorel.exe" --gtest_filter=FileVersionInfo.ReadsTheProgramsOwnBlock
