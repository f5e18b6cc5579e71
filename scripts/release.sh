#!/usr/bin/env bash
# release.sh EXE OUTDIR [--pkcs12 FILE [--password-file FILE] [--timestamp URL]]
# Writes EXE to OUTDIR, signed with Authenticode when a PKCS#12 certificate is
# given, and beside it EXE.sha256. The certificate's password comes from
# --password-file or from the environment variable LOCKMERE_SIGN_PASSWORD; it is
# handed to osslsigncode on its standard input, never on a command line or in a log.
set -euo pipefail
exe=$1 out=$2
shift 2
pkcs12= password_file= timestamp=
while [ $# -gt 0 ]; do
    case "$1" in
    --pkcs12) pkcs12=$2; shift 2 ;;
    --password-file) password_file=$2; shift 2 ;;
    --timestamp) timestamp=$2; shift 2 ;;
    *) echo "release: unknown option $1" >&2; exit 2 ;;
    esac
done

name=$(basename "$exe")
mkdir -p "$out"
rm -f "$out/$name" "$out/$name.sha256" "$out/$name.unsigned"
# A signing that fails leaves nothing that could pass for the release.
trap 'rm -f "$out/$name.unsigned"' EXIT

if [ -n "$pkcs12" ]; then
    [ -r "$pkcs12" ] || { echo "release: cannot read the certificate $pkcs12" >&2; exit 1; }
    args=(sign -pkcs12 "$pkcs12" -h sha256 -n "Lockmere Setup" -in "$exe" -out "$out/$name.unsigned" -readpass /dev/stdin)
    [ -n "$timestamp" ] && args+=(-ts "$timestamp")
    if [ -n "$password_file" ]; then
        [ -r "$password_file" ] || { echo "release: cannot read the password file $password_file" >&2; exit 1; }
        osslsigncode "${args[@]}" <"$password_file" >/dev/null
    elif [ -n "${LOCKMERE_SIGN_PASSWORD+set}" ]; then
        printf '%s' "$LOCKMERE_SIGN_PASSWORD" | osslsigncode "${args[@]}" >/dev/null
    else
        echo "release: the certificate's password: set LOCKMERE_SIGN_PASSWORD or LOCKMERE_SIGN_PASSWORD_FILE" >&2
        exit 1
    fi
    mv "$out/$name.unsigned" "$out/$name"
    echo "release: signed $out/$name"
else
    cp "$exe" "$out/$name"
    echo "release: $out/$name (not signed)"
fi
(cd "$out" && sha256sum "$name" >"$name.sha256")
echo "release: $out/$name.sha256"
