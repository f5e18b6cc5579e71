#!/usr/bin/env bash
# signing.sh ROOT EXE: signs EXE through scripts/release.sh with a throwaway
# certificate made here, with the password from a file and from the environment,
# and checks the signature, the checksum and that the password shows nowhere.
set -euo pipefail
root=$1 exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

password="throwaway-$RANDOM-$RANDOM"
printf '%s' "$password" >password.txt
openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem -days 2 -nodes \
    -subj "/CN=Lockmere test signing" >/dev/null 2>&1
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout file:password.txt

check() {
    local out=$1 log=$2
    osslsigncode verify -CAfile cert.pem -in "$out/LocmerSSgi_Setup.exe" >verify.log 2>&1 ||
        { cat verify.log; echo "signing: the signature does not verify"; exit 1; }
    grep -q "Signature verification: ok" verify.log || { cat verify.log; exit 1; }
    # The launcher checks its own file against the PE checksum: signing must keep it right.
    grep -q "PE checksum" verify.log || { cat verify.log; echo "signing: no PE checksum reported"; exit 1; }
    ! grep -qi "invalid PE checksum" verify.log || { cat verify.log; echo "signing: the PE checksum is wrong"; exit 1; }
    (cd "$out" && sha256sum -c LocmerSSgi_Setup.exe.sha256 >/dev/null) || { echo "signing: checksum mismatch"; exit 1; }
    ! cmp -s "$exe" "$out/LocmerSSgi_Setup.exe" || { echo "signing: the exe was not signed"; exit 1; }
    ! grep -q "$password" "$log" || { echo "signing: the password appeared in the output"; exit 1; }
}

"$root/scripts/release.sh" "$exe" out-file --pkcs12 cert.p12 --password-file password.txt >file.log 2>&1
check out-file file.log
LOCKMERE_SIGN_PASSWORD=$password "$root/scripts/release.sh" "$exe" out-env --pkcs12 cert.p12 >env.log 2>&1
check out-env env.log

# A wrong password fails the release and leaves no exe behind.
if LOCKMERE_SIGN_PASSWORD=wrong "$root/scripts/release.sh" "$exe" out-bad --pkcs12 cert.p12 >bad.log 2>&1; then
    echo "signing: a wrong password was accepted"; exit 1
fi
[ ! -e out-bad/LocmerSSgi_Setup.exe ] || { echo "signing: an exe was left after a failed signing"; exit 1; }
echo "signing: signed twice and verified; a wrong password refused"
