#!/usr/bin/env bash
# Installs what building and testing the launcher needs, from Debian packages only.
# Safe to run again: it installs only what is missing and says what it does.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

# Packages, native and i386. Wine runs the 32-bit launcher; Xvfb, screenshots
# (imagemagick) and the CJK font serve the GUI tests; clang's runtime the fuzzer;
# 7zip and xz-utils are the benchmark's peers.
packages=(
    build-essential
    cmake
    ninja-build
    g++-mingw-w64-i686
    binutils-mingw-w64-i686
    lzma-dev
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
    libclang-rt-14-dev
    xz-utils
    liblzma-dev
    osslsigncode
    openssl
    7zip
)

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

if [ "${#missing[@]}" -eq 0 ] && [ "${#missing_locales[@]}" -eq 0 ] && [ "$need_i386" -eq 0 ]; then
    echo "install-deps: all packages and locales present"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo -E bash "$0" "$@"
    fi
    echo "install-deps: missing ${missing[*]} ${missing_locales[*]}: run this as root or install sudo" >&2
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

echo "install-deps: done"
