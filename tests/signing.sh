#!/usr/bin/env bash
# signing.sh ROOT EXE: signs EXE through scripts/release.sh with throwaway keys
# made here: one imported into a throwaway SoftHSM token (PIN from a file and from
# the environment), one in a PKCS#12 file (password from a file and from the
# environment). Checks the signature, the PE checksum, the SHA-256 and the build
# information, that the secret shows in no output and is never an argument of any
# program the release runs, and that a wrong secret fails without leaving an exe.
set -euo pipefail
root=$1 exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "signing: $*"
    exit 1
}

openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes \
    -subj "/CN=Lockmere test signing" >/dev/null 2>&1

# The token: SoftHSM with a configuration and a token folder of its own.
module=$(find /usr/lib -name libsofthsm2.so -print -quit 2>/dev/null)
[ -n "$module" ] || fail "SoftHSM's PKCS#11 module is missing (scripts/install-deps.sh installs softhsm2)"
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" >softhsm2.conf
export SOFTHSM2_CONF=$work/softhsm2.conf
pin="$RANDOM$RANDOM$RANDOM"
softhsm2-util --init-token --free --label lockmere-test --so-pin "so$pin" --pin "$pin" >/dev/null
openssl pkcs8 -topk8 -nocrypt -in key.pem -out key8.pem
softhsm2-util --import key8.pem --token lockmere-test --label signing --id 01 --pin "$pin" >/dev/null
rm key8.pem
printf '%s\n' "$pin" >pin.txt
uri="pkcs11:token=lockmere-test;object=signing;type=private"

password="throwaway-$RANDOM-$RANDOM"
printf '%s' "$password" >password.txt
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout file:password.txt

# The release runs with a PATH of recorders only: each logs its arguments and runs
# the real program, and a program without a recorder is not found at all.
mkdir bin
cat >bin/record <<'EOF'
#!/bin/sh
name=${0##*/}
printf '%s %s\n' "$name" "$*" >>"$LOCKMERE_ARGS_LOG"
real=$(PATH=$LOCKMERE_REAL_PATH command -v "$name")
exec "$real" "$@"
EOF
chmod +x bin/record
for tool in bash osslsigncode sha256sum cp mv rm mkdir basename cut cat sed git head dpkg-query; do ln -s record "bin/$tool"; done
export LOCKMERE_REAL_PATH=$PATH LOCKMERE_ARGS_LOG=$work/args.log
release() {
    PATH="$work/bin" "$root/scripts/release.sh" "$exe" "$@"
}

check() {
    local out=$1 log=$2 secret=$3
    osslsigncode verify -CAfile cert.pem -in "$out/LocmerSSgi_Setup.exe" >verify.log 2>&1 ||
        { cat verify.log; fail "the signature in $out does not verify"; }
    grep -q "Signature verification: ok" verify.log || { cat verify.log; exit 1; }
    # The launcher checks its own file against the PE checksum: signing must keep it right.
    grep -q "PE checksum" verify.log || { cat verify.log; fail "no PE checksum reported"; }
    ! grep -qi "invalid PE checksum" verify.log || { cat verify.log; fail "the PE checksum is wrong"; }
    (cd "$out" && sha256sum -c LocmerSSgi_Setup.exe.sha256 >/dev/null) || fail "checksum mismatch in $out"
    ! cmp -s "$exe" "$out/LocmerSSgi_Setup.exe" || fail "the exe in $out was not signed"
    grep -q "^sha256: $(cut -d' ' -f1 "$out/LocmerSSgi_Setup.exe.sha256")$" "$out/LocmerSSgi_Setup.exe.buildinfo" ||
        fail "the build information in $out does not name the signed file's SHA-256"
    ! grep -q "$secret" "$log" "$out"/* || fail "the secret appeared in the output ($out)"
}

: >args.log
release out-pin-file --pkcs11-module "$module" --key "$uri" --certs cert.pem --pin-file pin.txt >pin-file.log 2>&1 ||
    { cat pin-file.log; fail "signing with the token's PIN from a file failed"; }
check out-pin-file pin-file.log "$pin"
LOCKMERE_SIGN_PIN=$pin release out-pin-env --pkcs11-module "$module" --key "$uri" --certs cert.pem >pin-env.log 2>&1 ||
    { cat pin-env.log; fail "signing with the token's PIN from the environment failed"; }
check out-pin-env pin-env.log "$pin"
release out-file --pkcs12 cert.p12 --password-file password.txt >file.log 2>&1 || { cat file.log; exit 1; }
check out-file file.log "$password"
LOCKMERE_SIGN_PASSWORD=$password release out-env --pkcs12 cert.p12 >env.log 2>&1 || { cat env.log; exit 1; }
check out-env env.log "$password"

# The recorder saw osslsigncode sign with the token, and no secret in any argument.
grep -q "^osslsigncode sign -pkcs11module $module -certs cert.pem -key $uri " args.log ||
    { cat args.log; fail "osslsigncode was not run with the token's key"; }
! grep -q -e "$pin" -e "$password" args.log || { cat args.log; fail "a secret was an argument of a program"; }

# A wrong secret fails the release and leaves no exe behind, not even the release
# that was there before.
for way in pin password; do
    cp -r out-file "out-bad-$way"
    if [ "$way" = pin ]; then
        LOCKMERE_SIGN_PIN=0000 release "out-bad-$way" --pkcs11-module "$module" --key "$uri" --certs cert.pem \
            >"bad-$way.log" 2>&1 && fail "a wrong PIN was accepted"
    else
        LOCKMERE_SIGN_PASSWORD=wrong release "out-bad-$way" --pkcs12 cert.p12 >"bad-$way.log" 2>&1 &&
            fail "a wrong password was accepted"
    fi
    [ -z "$(ls -A "out-bad-$way")" ] || fail "files were left after a failed signing: $(ls "out-bad-$way")"
done
# A PIN inside the key's URI would show in the process list: refused, even with a
# PIN file beside it that would let the signing go on, before any program but the
# release itself is handed the URI.
for in_uri in "pin-value=$pin" "pin-source=file:$work/pin.txt"; do
    release out-uri-pin --pkcs11-module "$module" --key "$uri;$in_uri" --certs cert.pem --pin-file pin.txt \
        >uri-pin.log 2>&1 && fail "a PIN in the key's URI was accepted ($in_uri)"
    grep -q "not in the key's URI" uri-pin.log || { cat uri-pin.log; fail "refused, but not for the PIN in the URI"; }
    [ ! -e out-uri-pin ] || fail "files were written for a key with a PIN in its URI: $(ls out-uri-pin)"
done
! grep -F -e "pin-value=" -e "pin-source=" args.log | grep -qv "^bash $root/scripts/release.sh " ||
    { cat args.log; fail "a key's URI with its PIN was handed on by the release"; }

# osslsigncode that writes part of its output and then fails, has the release killed
# (a signing cut short), or reports success: nothing may be left under the
# release's name, and a release is written only when its file reads back as signed.
mkdir bin-broken
for tool in bin/*; do ln -s ../bin/record "bin-broken/${tool#bin/}"; done
rm bin-broken/osslsigncode
cat >bin-broken/osslsigncode <<'EOF'
#!/bin/sh
PATH=$LOCKMERE_REAL_PATH
[ "$1" = sign ] || exec osslsigncode "$@"
while [ $# -gt 0 ]; do
    case "$1" in
    -in) in=$2; shift ;;
    -out) out=$2; shift ;;
    esac
    shift
done
head -c 4096 "$in" >"$out"
case "$LOCKMERE_BROKEN_SIGNER" in
fails) exit 1 ;;
killed) kill -KILL "$PPID"; exit 1 ;;
esac
EOF
chmod +x bin-broken/osslsigncode
for way in fails killed succeeds; do
    case "$way" in fails) what="failed" ;; killed) what="was cut short" ;; *) what="reported success" ;; esac
    # Over an earlier release: that one must not stay under the release's name either.
    cp -r out-file "out-broken-$way"
    LOCKMERE_BROKEN_SIGNER=$way PATH="$work/bin-broken" "$root/scripts/release.sh" "$exe" "out-broken-$way" \
        --pkcs12 cert.p12 --password-file password.txt >"broken-$way.log" 2>&1 &&
        { cat "broken-$way.log"; fail "a release after a signing that $what over a partial file"; }
    [ ! -e "out-broken-$way/LocmerSSgi_Setup.exe" ] ||
        fail "a partial exe under the release's name after a signing that $what"
    # A release killed has no chance to clean up; the next one removes what it left.
    if [ "$way" != killed ]; then
        [ -z "$(ls -A "out-broken-$way")" ] || fail "files were left after a signing that $what: $(ls "out-broken-$way")"
    fi
done
release out-broken-killed --pkcs12 cert.p12 --password-file password.txt >after-killed.log 2>&1 ||
    { cat after-killed.log; fail "no release after one that was cut short"; }
[ "$(ls -A out-broken-killed | tr '\n' ' ')" = \
    "LocmerSSgi_Setup.exe LocmerSSgi_Setup.exe.buildinfo LocmerSSgi_Setup.exe.sha256 " ] ||
    fail "left beside the release after one that was cut short: $(ls out-broken-killed)"
# The release's file takes its name in one step: a release cut short in its last
# step (here: a file system that lets that file grow to no more than a few KiB, as
# a full disk or a kill part-way through a copy would) leaves the whole release or
# nothing under the name.
mkdir bin-limited
cat >bin-limited/record <<'EOF'
#!/bin/sh
real=$(PATH=$LOCKMERE_REAL_PATH command -v "${0##*/}")
for arg in "$@"; do
    [ "$arg" = "$LOCKMERE_LIMITED_FILE" ] && ulimit -f 8
done
exec "$real" "$@"
EOF
chmod +x bin-limited/record
for tool in bin/*; do [ "$tool" = bin/record ] || ln -s record "bin-limited/${tool#bin/}"; done
for way in signed unsigned; do
    out=out-last-step-$way
    if [ "$way" = signed ]; then set -- --pkcs12 cert.p12 --password-file password.txt; else set --; fi
    LOCKMERE_LIMITED_FILE=$out/LocmerSSgi_Setup.exe PATH="$work/bin-limited" \
        "$root/scripts/release.sh" "$exe" "$out" "$@" >"last-step-$way.log" 2>&1 || true
    if [ -e "$out/LocmerSSgi_Setup.exe" ] && [ "$(stat -c %s "$out/LocmerSSgi_Setup.exe")" -lt "$(stat -c %s "$exe")" ]; then
        cat "last-step-$way.log"
        fail "a part of the $way release under its name, left by its last step"
    fi
done
[ -e out-last-step-signed/LocmerSSgi_Setup.exe ] || { cat last-step-signed.log; fail "no signed release made by a rename"; }
check out-last-step-signed last-step-signed.log "$password"
cmp -s "$exe" out-last-step-unsigned/LocmerSSgi_Setup.exe ||
    { cat last-step-unsigned.log; fail "no unsigned release made by a rename"; }
echo "signing: signed with a token's key (PIN from a file and the environment) and with a PKCS#12 file," \
     "verified; no secret in any output or argument; wrong secrets and PINs in the URI refused; a failed," \
     "cut-short or unsigned signing output never under the release's name, nor an earlier release;" \
     "the release's file named in one step, signed or not"
