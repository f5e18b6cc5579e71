#!/usr/bin/env bash
# wine-run.sh PREFIX [--win VERSION] [--dpi N] [--desktop WxH] [--shard I/N] [--gtest] [--timeout S] PROGRAM [ARGS...]
# wine-run.sh PREFIX [options] --init
# Runs a Windows program under Wine in a prefix of the tests' own, never offering
# to download Mono or Gecko, and passes its exit code on.
#
# The prefix is a copy of one booted prefix that all prefixes beside it share
# (.booted, booted once), with the entry's settings applied after the copy: the
# system's libraries, fonts and tables are hard links to that prefix's (Wine only
# reads them while its version stays the same; another Wine version makes every
# prefix anew), everything else is a copy of its own.
#
# --gtest: PROGRAM is a GoogleTest program, and the run passes only if PROGRAM
# ended by itself with 0 and its report says that every test it started ran and
# none failed: a program that crashed, was killed, lost its Wine server or
# ended early has written no report. --timeout S: after S seconds every process
# of the prefix is ended and the run fails (also when the caller's timeout would
# come later).
#
# --shard I/N: PROGRAM (a GoogleTest one) runs the I-th of N shards of its tests
# (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX: every test in exactly one
# shard; a program whose output does not say it took its shard fails). When the caller picks the cases by GTEST_FILTER and PROGRAM has no
# --gtest_filter of its own, the pick is not split: the first shard runs it whole
# and the others end with 77 at once (CTest's SKIP_RETURN_CODE of the entries).
set -u
prefix=$(realpath -m "$1")  # Wine takes absolute prefixes only
shift
version= dpi= desktop= gtest= timeout= shard=
while :; do
    case "${1:-}" in
    --shard) shard=$2; shift 2 ;;
    --win) version=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --desktop) desktop=$2; shift 2 ;;
    --gtest) gtest=1; shift ;;
    --timeout) timeout=$2; shift 2 ;;
    *) break ;;
    esac
done

export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
overrides="mscoree=;mshtml="
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-$overrides}"

root=$(dirname "$prefix")
booted=$root/.booted
mkdir -p "$root"
wine_version=$(wine --version 2>/dev/null)

# What a prefix's ready mark says: the Wine that made it and the settings applied.
ready_mark() {
    printf 'wine=%s crash-dialog=no\n' "$wine_version"
    [ $# -eq 0 ] || printf 'win=%s dpi=%s desktop=%s\n' "$1" "$2" "$3"
}
is_ready() {
    [ -f "$1/.lockmere-ready" ] && [ "$(cat "$1/.lockmere-ready")" = "$2" ]
}

# The files that Wine writes while it runs (the registry, by a new file renamed over
# the old; win.ini and the like, in place) are copied; those it only reads are linked.
shared_pattern='\.(dll|exe|drv|sys|ocx|cpl|acm|tlb|ax|ds|vxd|nls|ttf|ttc|fon|msstyles|mui)$'

(
    flock 9
    if ! is_ready "$booted" "$(ready_mark)"; then
        rm -rf "$booted"
        WINEPREFIX=$booted WINEDLLOVERRIDES=$overrides wineboot -i >/dev/null 2>&1
        # A program that crashes ends at once, its backtrace on stderr: no crash
        # dialog waits for a click that never comes.
        WINEPREFIX=$booted wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >/dev/null 2>&1
        WINEPREFIX=$booted wineserver -w
        ready_mark >"$booted/.lockmere-ready"
    fi
) 9>"$booted.lock"

export WINEPREFIX=$prefix
(
    flock 9
    mark=$(ready_mark "$version" "$dpi" "$desktop")
    if ! is_ready "$prefix" "$mark"; then
        wineserver -k 2>/dev/null
        rm -rf "$prefix" "$prefix.copy"
        (
            flock -s 8
            cp -al "$booted" "$prefix.copy" &&
                (cd "$booted" && find . -type f | grep -Eiv "$shared_pattern" | grep -vx './.lockmere-ready') |
                while IFS= read -r f; do cp -a --remove-destination "$booted/$f" "$prefix.copy/$f" || exit 1; done
        ) 8>"$booted.lock" || { echo "wine-run: could not copy $booted to $prefix" >&2; exit 1; }
        rm -f "$prefix.copy/.lockmere-ready"
        mv "$prefix.copy" "$prefix"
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
        printf '%s\n' "$mark" >"$prefix/.lockmere-ready"
    fi
) 9>"$prefix.lock" || exit 1

[ "${1:-}" = --init ] && exit 0

if [ -n "$shard" ]; then
    index=${shard%/*} total=${shard#*/}
    own_filter=
    for arg in "$@"; do
        case "$arg" in --gtest_filter=*) own_filter=1 ;; esac
    done
    if [ -n "${GTEST_FILTER:-}" ] && [ -z "$own_filter" ]; then
        if [ "$index" -ne 1 ]; then
            echo "wine-run: GTEST_FILTER picks the cases: shard 1 of $total runs them all, this one ($index) is skipped"
            exit 77
        fi
    else
        export GTEST_TOTAL_SHARDS=$total GTEST_SHARD_INDEX=$((index - 1))
        # GoogleTest says which shard it took: a program that ran everything fails.
        shard_note="Note: This is test shard $index of $total."
        shard_output=$prefix.shard-output
    fi
fi

# What an earlier run that was killed left running in the prefix goes first.
wineserver -k 2>/dev/null
wineserver -w

report=
if [ -n "$gtest" ]; then
    report=$prefix.gtest-report.xml
    rm -f "$report"
    windows_report="Z:${report//\//\\}"
    export GTEST_OUTPUT="xml:$windows_report"
fi

timed_out=$prefix.timed-out
rm -f "$timed_out"
if [ -n "${shard_note:-}" ]; then
    wine "$@" > >(tee "$shard_output") &
else
    wine "$@" &
fi
program=$!
watchdog=
if [ -n "$timeout" ]; then
    (
        trap 'kill $sleeper 2>/dev/null; exit 0' TERM
        sleep "$timeout" </dev/null >/dev/null 2>&1 &
        sleeper=$!
        wait $sleeper
        echo "wine-run: $1 did not end within $timeout s: ending every process of the prefix" >&2
        touch "$timed_out"
        wineserver -k
    ) &
    watchdog=$!
fi
# The caller's own end (a timeout of CTest's that comes first) ends the prefix's
# processes too.
trap 'wineserver -k 2>/dev/null; exit 1' TERM INT HUP
wait "$program"
rc=$?
if [ -n "$watchdog" ]; then
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
fi
# Whatever the program left running is ended, so that nothing outlives the entry.
wineserver -k 2>/dev/null
wineserver -w

if [ -e "$timed_out" ]; then
    rm -f "$timed_out"
    echo "wine-run: FAILED: $1 timed out after $timeout s" >&2
    exit 1
fi
[ -n "$gtest" ] || exit $rc
fail() {
    echo "wine-run: FAILED: $*" >&2
    exit 1
}
[ $rc -eq 0 ] || fail "$1 ended with $rc"
[ -s "$report" ] || fail "$1 ended with 0 but wrote no test report: it did not end by itself after its last test" \
    "(a crash, a lost Wine server, an exit in the middle)"
# The report's totals: <testsuites tests="N" failures="F" disabled="D" errors="E" ...>
totals=$(grep -m1 -o '<testsuites [^>]*>' "$report")
count() { printf '%s' "$totals" | sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p"; }
tests=$(count tests) failures=$(count failures) errors=$(count errors)
[ -n "$tests" ] && [ -n "$failures" ] && [ -n "$errors" ] || fail "$1's report has no totals: $totals"
[ "$tests" -gt 0 ] || fail "$1 ran no test"
[ -z "${shard_note:-}" ] || grep -qF "$shard_note" "$shard_output" || fail "$1 did not take shard $shard: it ran every test"
[ "$failures" -eq 0 ] && [ "$errors" -eq 0 ] || fail "$1's report: $failures of $tests tests failed, $errors errors"
echo "wine-run: $tests tests ran to their end, none failed"
exit 0
