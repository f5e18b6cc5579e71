#!/usr/bin/env bash
# web-host.sh ROOT SCRATCH DEFAULT-HOST: configures (only) a scratch tree as a user
# who goes back to the default web host does, with LOCKMERE_WEB_HOST given empty,
# and checks the host that the cache and the Windows side get each time.
set -euo pipefail
root=$1 build=$2 default=$3
log=$build.log
: >"$log"

configure() {
    cmake -S "$root" -B "$build" -G Ninja "$@" >>"$log" 2>&1 || {
        tail -20 "$log"
        echo "web-host: the configure with '$*' failed"
        exit 1
    }
}

# The host that the cache holds and the one that reaches the Windows side.
expect_host() {
    local cached settings
    cached=$(sed -n 's/^LOCKMERE_WEB_HOST:STRING=//p' "$build/CMakeCache.txt")
    settings=$(sed -n 's/^set(LOCKMERE_WEB_HOST "\([^"]*\)".*/\1/p' "$build/win32-settings.cmake")
    if [ "$cached" != "$1" ] || [ "$settings" != "$1" ]; then
        echo "web-host: after $2: the cache holds '$cached' and the Windows side gets '$settings'," \
             "not '$1'"
        exit 1
    fi
    echo "web-host: after $2: '$1'"
}

rm -rf "$build"
configure -DLOCKMERE_WEB_HOST=
expect_host "$default" "a first configure with the host given empty"
configure
expect_host "$default" "a following configure"
configure -DLOCKMERE_WEB_HOST=www.example.com
expect_host www.example.com "a configure with another host"
configure
expect_host www.example.com "a following configure"
configure -DLOCKMERE_WEB_HOST=
expect_host "$default" "the host given empty again"
configure
expect_host "$default" "a following configure"

# What is not a host still stops the configure, naming it; given empty, it goes.
if cmake -S "$root" -B "$build" -G Ninja "-DLOCKMERE_WEB_HOST=bad/host" >>"$log" 2>&1; then
    echo "web-host: a configure with the host 'bad/host' passed"
    exit 1
fi
grep -q "'bad/host'" "$log" || { echo "web-host: the refusal does not name the host"; exit 1; }
echo "web-host: 'bad/host' refused"
configure -DLOCKMERE_WEB_HOST=
expect_host "$default" "the host given empty after a refused one"
rm -rf "$build" "$log"
