#!/usr/bin/env bash
# The release command signs every Windows file it ships: with a throwaway certificate, the
# installer and every executable inside it (the program, both libraries, the uninstaller and the
# NSIS plugins the installer runs) verify with osslsigncode against that certificate. A
# wrong password, or a certificate file that is not there, stops the release without a package.
# The release tree is the one the unsigned build made, so only staging and packing run again.
#
#   signing_test.sh <source dir> <release tree> <unsigned release log> <work dir>
set -uo pipefail
export LC_ALL=C
[ $# -eq 4 ] || { echo "usage: signing_test.sh <source> <release tree> <unsigned log> <work dir>" >&2; exit 2; }
source=$1
tree=$2
unsigned_log=$3
work=$(realpath -m -- "$4")
failures=0
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
rm -rf "$work"
mkdir -p "$work"

check "an unsigned release says so on its last line" sh -c "tail -n1 '$unsigned_log' | grep -q '^UNSIGNED: '"

# A self-signed code-signing certificate that exists for this run only.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=Castorel test signer" -days 2 \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:throwaway \
    -out "$work/signer.p12" 2>>"$work/openssl.log" ||
  { cat "$work/openssl.log"; echo "FAILED: cannot make a certificate"; exit 1; }
printf 'throwaway\n' >"$work/password"

release() {  # release <dist> [VAR=value...]: the release command's exit code, its log in <dist>.log
  local dist=$1; shift
  env "$@" bash "$source/scripts/package" --setup-only --build "$tree" --dist "$dist" >"$dist.log" 2>&1
}

release "$work/signed" CASTOREL_SIGN_PKCS12="$work/signer.p12" CASTOREL_SIGN_PASSWORD_FILE="$work/password"
rc=$?
check "the signed release succeeds" [ $rc -eq 0 ]
[ $rc -eq 0 ] || tail -n 30 "$work/signed.log"
check "a signed release says so on its last line" sh -c "tail -n1 '$work/signed.log' | grep -q '^signed: '"

verify() {  # verify <file>
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    { sed 's/^/     /' "$work/verify.log" | tail -n 5; return 1; }
}
setup=$(ls "$work"/signed/Castorel-*-setup.exe 2>/dev/null | head -n1)
if [ -n "$setup" ]; then
  check "the installer verifies as signed" verify "$setup"
  7z x -y -o"$work/contents" "$setup" >"$work/7z.log" 2>&1
  check "7z unpacks the installer" [ $? -eq 0 ]
  (cd "$work/contents" && find . -type f | sort) >"$work/installed"
  for file in Castorel.exe CastorelBoot.dll GetNuvraDrives.dll Uninstall.exe '$PLUGINSDIR/System.dll'; do
    check "$file is in the installer" grep -qxF "./$file" "$work/installed"
  done
  while read -r file; do
    case $(head -c 2 "$work/contents/$file" | od -An -c | tr -d ' ') in
      MZ) check "$file verifies as signed" verify "$work/contents/$file" ;;
    esac
  done <"$work/installed"
else
  check "the signed release wrote an installer" false
fi

# Each broken setting stops the release, and no installer lands where it would have gone.
no_installer() { ! ls "$1"/*.exe >/dev/null 2>&1; }
release "$work/wrong-password" CASTOREL_SIGN_PKCS12="$work/signer.p12" CASTOREL_SIGN_PASSWORD=wrong
rc=$?
check "a wrong password stops the release" [ $rc -ne 0 ]
check "and leaves no installer" no_installer "$work/wrong-password"
release "$work/no-certificate" CASTOREL_SIGN_PKCS12="$work/missing.p12"
rc=$?
check "a missing certificate stops the release" [ $rc -ne 0 ]
check "and leaves no installer" no_installer "$work/no-certificate"
check "and says which file it could not read" grep -q "missing.p12" "$work/no-certificate.log"

[ $failures -eq 0 ] && echo "PASSED" || echo "$failures check(s) failed"
[ $failures -eq 0 ]
