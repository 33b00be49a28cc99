#!/usr/bin/env bash
# Signs Windows files in place with Authenticode (osslsigncode) when a certificate is set:
#   CASTOREL_SIGN_PKCS12          PKCS#12 file with the signing key and its certificate chain
#   CASTOREL_SIGN_PASSWORD_FILE   file holding its password, or
#   CASTOREL_SIGN_PASSWORD        the password itself (empty for none)
#   CASTOREL_SIGN_TIMESTAMP_URL   RFC 3161 time-stamp server (optional; without one the
#                                 signature is valid only while the certificate is)
# Without CASTOREL_SIGN_PKCS12 the files stay as they are.
#
#   sign-windows-file.sh FILE...
set -euo pipefail
[ -n "${CASTOREL_SIGN_PKCS12:-}" ] || exit 0
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is missing (Debian: osslsigncode)" >&2; exit 1; }

args=(sign -pkcs12 "$CASTOREL_SIGN_PKCS12" -h sha256 -n Castorel)
if [ -n "${CASTOREL_SIGN_PASSWORD_FILE:-}" ]; then
  args+=(-readpass "$CASTOREL_SIGN_PASSWORD_FILE")
else
  # Read from standard input, so that the password never shows in a process list.
  args+=(-readpass -)
fi
[ -z "${CASTOREL_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$CASTOREL_SIGN_TIMESTAMP_URL")

for file in "$@"; do
  signed=$file.signing
  rm -f "$signed"
  if ! printf '%s' "${CASTOREL_SIGN_PASSWORD:-}" | osslsigncode "${args[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign: cannot sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
done
