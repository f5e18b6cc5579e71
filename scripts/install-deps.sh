#!/usr/bin/env bash
# Installs what building and testing the launcher needs, from Debian packages only.
# Safe to run again: it installs only what is missing and says what it does.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/debian-mirror.sh"

export DEBIAN_FRONTEND=noninteractive

# Packages, native and i386. Wine runs the 32-bit launcher; Xvfb, screenshots
# (imagemagick) and the CJK font serve the GUI tests; clang's runtime the fuzzer
# (by the name that follows the release's clang); 7zip and xz-utils are the
# benchmark's peers; liblzma-dev is the second decoder that the differential test
# and the benchmark hold ours against; dpkg-dev unpacks the LZMA SDK's source
# package; SoftHSM and the PKCS#11 engine give the signing test a token;
# exfatprogs and exfat-fuse a volume that keeps no access list for the
# temporary-directory tests; nsis makes a real NSIS installer for the unattended
# install's test.
packages=(
    build-essential
    cmake
    ninja-build
    g++-mingw-w64-i686
    binutils-mingw-w64-i686
    dpkg-dev
    googletest
    libgtest-dev
    wine
    wine32:i386
    fonts-wine
    xvfb
    xauth
    x11-apps
    x11-utils
    imagemagick
    fonts-noto-cjk
    locales
    clang
    libclang-rt-dev
    xz-utils
    liblzma-dev
    osslsigncode
    openssl
    softhsm2
    libengine-pkcs11-openssl
    7zip
    exfatprogs
    exfat-fuse
    nsis
)

# The LZMA SDK's C sources: the C/ folder of Debian's 7zip source package, unpacked
# here with the Debian version it came from (cmake/LzmaSdk.cmake looks here).
sdk_root=/usr/local/src/lockmere-lzma-sdk

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
has_locale() {
    locale -a 2>/dev/null | grep -qi "^${1%.UTF-8}\.utf-\?8$"
}

# What is missing; nothing at all needs no root, so a user without it can run the tests.
missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
# The Japanese menu is tested under a Japanese locale, the English one under en_US.
missing_locales=()
for l in ja_JP.UTF-8 en_US.UTF-8; do
    has_locale "$l" || missing_locales+=("$l")
done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
need_sdk=0
[ -f "$sdk_root/C/LzmaDec.c" ] && [ -f "$sdk_root/debian-version.txt" ] || need_sdk=1

if [ "${#missing[@]}" -eq 0 ] && [ "${#missing_locales[@]}" -eq 0 ] && [ "$need_i386" -eq 0 ] &&
    [ "$need_sdk" -eq 0 ]; then
    echo "install-deps: all packages and locales present"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo -E bash "$0" "$@"
    fi
    echo "install-deps: missing ${missing[*]} ${missing_locales[*]}$([ "$need_sdk" -eq 0 ] || echo " the LZMA SDK"):" \
         "run this as root or install sudo" >&2
    exit 1
fi

updated=0
log=$(mktemp -t lockmere-apt.XXXXXX)
trap 'rm -f "$log"' EXIT
# apt's own output goes to a log that is shown only when a step fails.
quiet() {
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "install-deps: failed: $*" >&2
        exit 1
    fi
}
apt_update() {
    if [ "$updated" -eq 0 ]; then
        echo "install-deps: apt-get update"
        quiet apt-get update
        updated=1
    fi
}

if [ "$need_i386" -eq 1 ]; then
    echo "install-deps: adding the i386 architecture (for wine32)"
    dpkg --add-architecture i386
    apt_update
fi
if [ "${#missing[@]}" -gt 0 ]; then
    apt_update
    echo "install-deps: installing ${missing[*]}"
    quiet apt-get install -y --no-install-recommends "${missing[@]}"
fi
for l in "${missing_locales[@]}"; do
    echo "install-deps: generating the $l locale"
    grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" >> /etc/locale.gen
done
[ "${#missing_locales[@]}" -eq 0 ] || quiet locale-gen

# The LZMA SDK through a private deb-src list made from this machine's own mirror
# and suite: the system's apt configuration, its lists and its caches stay as
# they are.
fetch_lzma_sdk() {
    local mirror suite keyring work version
    read -r mirror suite keyring < <(own_mirror | head -n 1) || true
    if [ -z "${mirror:-}" ] || [ -z "${suite:-}" ]; then
        echo "install-deps: no Debian entry for this release in /etc/apt/sources.list(.d)" >&2
        exit 1
    fi
    work=$(mktemp -d -t lockmere-sdk.XXXXXX)
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/get"
    printf 'deb-src %s %s %s main\n' "${keyring:+[signed-by=$keyring]}" "$mirror" "$suite" >"$work/sources.list"
    local apt_private=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
                       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
    echo "install-deps: fetching the LZMA SDK from Debian's 7zip source package ($mirror $suite)"
    quiet apt-get "${apt_private[@]}" update
    (cd "$work/get" && quiet apt-get "${apt_private[@]}" source --download-only 7zip)
    (cd "$work/get" && quiet dpkg-source --no-check -x ./*.dsc src)
    version=$(sed -n 's/^Version: //p' "$work"/get/*.dsc | head -n 1)
    rm -rf "$sdk_root.new"
    mkdir -p "$sdk_root.new"
    cp -a "$work/get/src/C" "$sdk_root.new/C"
    echo "7zip $version ($suite)" >"$sdk_root.new/debian-version.txt"
    rm -rf "$sdk_root"
    mv "$sdk_root.new" "$sdk_root"
    rm -rf "$work"
    echo "install-deps: LZMA SDK $(sed -n 's/.*MY_VERSION_NUMBERS "\(.*\)"/\1/p' "$sdk_root/C/7zVersion.h")" \
         "from 7zip $version in $sdk_root"
}
[ "$need_sdk" -eq 0 ] || fetch_lzma_sdk

echo "install-deps: done"
