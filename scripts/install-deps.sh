#!/usr/bin/env bash
# Installs what building and testing the launcher needs, from Debian packages only.
# Safe to run again: it installs only what is missing and says what it does.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo -E bash "$0" "$@"
    fi
    echo "install-deps: run this as root or install sudo" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# Packages, native and i386. Wine runs the 32-bit launcher; Xvfb, screenshots
# (imagemagick) and the CJK font serve the GUI tests; clang's runtime the fuzzer.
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
)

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

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "install-deps: adding the i386 architecture (for wine32)"
    dpkg --add-architecture i386
    apt_update
fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    apt_update
    echo "install-deps: installing ${missing[*]}"
    quiet apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "install-deps: all packages present"
fi

# The Japanese menu is tested under a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    echo "install-deps: generating the ja_JP.UTF-8 locale"
    if ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
    fi
    quiet locale-gen
fi
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    echo "install-deps: generating the en_US.UTF-8 locale"
    if ! grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
    fi
    quiet locale-gen
fi

echo "install-deps: done"
