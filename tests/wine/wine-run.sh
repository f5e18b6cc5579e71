#!/usr/bin/env bash
# wine-run.sh PREFIX [--win VERSION] PROGRAM [ARGS...]
# wine-run.sh PREFIX [--win VERSION] --init
# Runs a Windows program under Wine in a prefix of the tests' own (made on first
# use), never offering to download Mono or Gecko, and passes its exit code on.
set -u
prefix=$1
shift
version=
if [ "${1:-}" = --win ]; then
    version=$2
    shift 2
fi

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"

mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1
        wineserver -w
        if [ -n "$version" ]; then
            wine winecfg -v "$version" >/dev/null 2>&1
            wineserver -w
        fi
    fi
) 9>"$prefix.lock"

[ "${1:-}" = --init ] && exit 0
wine "$@"
