#!/usr/bin/env bash
# The committed Debian changelog is CHANGELOG.md's, signed off by debian/control's maintainer.
#
#   debian_changelog_test.sh <source dir> <version> <work dir>
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: debian_changelog_test.sh <source> <version> <work dir>" >&2; exit 2; }
source=$1
mkdir -p "$3"
maintainer=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
python3 "$source/packaging/debian_changelog.py" "$source/CHANGELOG.md" castorel "$2" "$maintainer" "$3/changelog" ||
  { echo "FAILED: CHANGELOG.md cannot be written as a Debian changelog"; exit 1; }
diff -u "$source/debian/changelog" "$3/changelog" ||
  { echo "FAILED: debian/changelog is not CHANGELOG.md's (write it with packaging/debian_changelog.py)"; exit 1; }
echo PASSED
