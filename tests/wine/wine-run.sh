#!/usr/bin/env bash
# wine-run.sh PREFIX [--win VERSION] [--dpi N] [--desktop WxH] PROGRAM [ARGS...]
# wine-run.sh PREFIX [options] --init
# Runs a Windows program under Wine in a prefix of the tests' own (made on first
# use), never offering to download Mono or Gecko, and passes its exit code on.
set -u
prefix=$1
shift
version= dpi= desktop=
while :; do
    case "${1:-}" in
    --win) version=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --desktop) desktop=$2; shift 2 ;;
    *) break ;;
    esac
done

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"

mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [ ! -f "$prefix/.lockmere-ready" ]; then
        WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1
        wineserver -w
        if [ -n "$version" ]; then
            wine winecfg -v "$version" >/dev/null 2>&1
        fi
        if [ -n "$dpi" ]; then
            wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
        fi
        if [ -n "$desktop" ]; then
            # One virtual desktop for the prefix: windows get their frames, and the
            # screen has the same size on every machine.
            wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
            wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop" /f >/dev/null 2>&1
        fi
        wineserver -w
        touch "$prefix/.lockmere-ready"
    fi
) 9>"$prefix.lock"

[ "${1:-}" = --init ] && exit 0
wine "$@"
