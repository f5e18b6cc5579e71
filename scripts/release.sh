#!/usr/bin/env bash
# release.sh EXE OUTDIR [signing] [--timestamp URL] [--build-facts FILE --settings FILE --source DIR]
#   signing with a key in a token or HSM:
#     --pkcs11-module MODULE --key PKCS11-URI --certs CHAIN.pem [--pin-file FILE]
#   or with a PKCS#12 file:
#     --pkcs12 FILE [--password-file FILE]
# Writes EXE to OUTDIR, signed with Authenticode when a key is given, and beside it
# EXE.sha256 and EXE.buildinfo (what built it: commit, Debian release, toolchain,
# LZMA SDK, osslsigncode, the settings that reached the Windows side, SHA-256).
# The token's PIN comes from --pin-file or from the environment variable
# LOCKMERE_SIGN_PIN, the certificate's password from --password-file or
# LOCKMERE_SIGN_PASSWORD; either is handed to osslsigncode on its standard input,
# never on a command line or in a log.
set -euo pipefail
exe=$1 out=$2
shift 2
pkcs12= password_file= module= key= certs= pin_file= timestamp= facts= settings= source=
while [ $# -gt 0 ]; do
    case "$1" in
    --pkcs12) pkcs12=$2; shift 2 ;;
    --password-file) password_file=$2; shift 2 ;;
    --pkcs11-module) module=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --certs) certs=$2; shift 2 ;;
    --pin-file) pin_file=$2; shift 2 ;;
    --timestamp) timestamp=$2; shift 2 ;;
    --build-facts) facts=$2; shift 2 ;;
    --settings) settings=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    *) echo "release: unknown option $1" >&2; exit 2 ;;
    esac
done
fail() {
    echo "release: $*" >&2
    exit 1
}
readable() {
    [ -r "$2" ] || fail "cannot read the $1 $2"
}
if [ -n "$module$key$certs$pin_file" ]; then
    [ -z "$pkcs12" ] || fail "--pkcs12 and --pkcs11-module exclude each other"
    [ -n "$module" ] && [ -n "$key" ] && [ -n "$certs" ] || fail "a token needs --pkcs11-module, --key and --certs"
    case "$key" in pkcs11:*) ;; *) fail "--key takes a PKCS#11 URI (pkcs11:token=...;object=...;type=private)" ;; esac
    case "$key" in *pin-value=* | *pin-source=*) fail "the PIN goes in --pin-file or LOCKMERE_SIGN_PIN, not in the key's URI" ;; esac
fi

name=$(basename "$exe")
mkdir -p "$out"
# The signed file is made under a name of its own in the output folder and takes
# the release's name only once it reads back as signed, by a rename: a signing that
# fails, or is cut short, leaves nothing that could pass for the release, and the
# release is never there in part. An unsigned release comes the same way.
signing="$out/$name.signing"
rm -f "$out/$name" "$out/$name.sha256" "$out/$name.buildinfo" "$signing" "$signing.p7"
trap 'rm -f "$signing" "$signing.p7"' EXIT

# osslsigncode with the secret on its standard input: from `file`, else from the
# environment variable `var` (printf is the shell's own: no process sees it).
sign_with_secret() {
    local what=$1 file=$2 var=$3
    shift 3
    local args=(sign "$@" -h sha256 -n "Lockmere Setup" -in "$exe" -out "$signing" -readpass /dev/stdin)
    [ -n "$timestamp" ] && args+=(-ts "$timestamp")
    if [ -n "$file" ]; then
        readable "$what file" "$file"
        osslsigncode "${args[@]}" <"$file" >/dev/null || fail "signing failed"
    elif [ -n "${!var+set}" ]; then
        printf '%s' "${!var}" | osslsigncode "${args[@]}" >/dev/null || fail "signing failed"
    else
        fail "the $what: set $var or give its file"
    fi
    osslsigncode extract-signature -in "$signing" -out "$signing.p7" >/dev/null 2>&1 ||
        fail "osslsigncode reported success, but its output carries no signature"
    rm -f "$signing.p7"
    mv "$signing" "$out/$name"
    echo "release: signed $out/$name"
}

if [ -n "$module" ]; then
    readable "PKCS#11 module" "$module"
    readable "certificate chain" "$certs"
    sign_with_secret "token's PIN" "$pin_file" LOCKMERE_SIGN_PIN -pkcs11module "$module" -certs "$certs" -key "$key"
    signed_with="PKCS#11 key $key"
elif [ -n "$pkcs12" ]; then
    readable certificate "$pkcs12"
    sign_with_secret "certificate's password" "$password_file" LOCKMERE_SIGN_PASSWORD -pkcs12 "$pkcs12"
    signed_with="PKCS#12 file $(basename "$pkcs12")"
else
    cp "$exe" "$signing"
    mv "$signing" "$out/$name"
    signed_with="not signed"
    echo "release: $out/$name (not signed)"
fi
(cd "$out" && sha256sum "$name" >"$name.sha256")
echo "release: $out/$name.sha256"

# Enough to build the same bytes again: where from, with what, and how.
{
    echo "file: $name"
    echo "sha256: $(cut -d' ' -f1 "$out/$name.sha256")"
    if [ -n "$source" ] && git -C "$source" rev-parse HEAD >/dev/null 2>&1; then
        echo "commit: $(git -C "$source" rev-parse HEAD)$(git -C "$source" diff --quiet HEAD 2>/dev/null || echo " (with uncommitted changes)")"
    else
        echo "commit: unknown (not built from a git checkout)"
    fi
    echo "debian: $(. /etc/os-release && echo "${PRETTY_NAME:-unknown}") ($(cat /etc/debian_version 2>/dev/null || echo unknown))"
    [ -z "$facts" ] || cat "$facts"
    echo "osslsigncode: $(osslsigncode --version 2>/dev/null | head -n 1 | sed 's/, using:$//')"
    echo "debian packages: $(dpkg-query -W -f='${Package} ${Version}; ' g++-mingw-w64-i686-win32 \
        gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev osslsigncode 2>/dev/null)"
    echo "signature: $signed_with${timestamp:+, timestamped by $timestamp}"
    if [ -n "$settings" ]; then
        echo "settings that reached the Windows side:"
        sed 's/^/    /' "$settings"
    fi
} >"$out/$name.buildinfo"
echo "release: $out/$name.buildinfo"
