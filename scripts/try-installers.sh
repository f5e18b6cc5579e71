#!/usr/bin/env bash
# try-installers.sh [--button main|service] [--timeout SECONDS] [--answer-stand-ins]
#                   [--folder-wait SECONDS] [--no-build] [--prefix WINEPREFIX] [LAUNCHER]
# Builds the launcher with the installers the build was configured with and runs
# it under Wine as a user would: clicks each install button, and says for each
# whether its installer ran (a setup.exe started from the launcher's job folder),
# the installer's exit code and whether the job folder went afterwards. Ends with
# 0 when every installer ran and its folder went.
#
# On your display (DISPLAY set) you complete the installers' windows yourself.
# Without one they show on a virtual screen that nobody sees: the stand-ins are
# answered here, and an installer that waits for a person is named, with its
# windows' texts, and ended after --timeout seconds (default 120). A job folder
# still there --folder-wait seconds (default 15) after the menu is back is named
# with what it holds.
#
# --no-build: build and configure nothing; LAUNCHER, or the build tree's
# (LOCKMERE_BUILD_DIR, else ./build) launcher, and the tests' driver must be built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

driver_args=() build_first=1 prefix= exe= timeout=
while [ $# -gt 0 ]; do
    case "$1" in
    --button) driver_args+=(--button "$2"); shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --folder-wait) driver_args+=(--folder-wait "$2"); shift 2 ;;
    --answer-stand-ins) driver_args+=(--answer-stand-ins); shift ;;
    --no-build) build_first=; shift ;;
    --prefix) prefix=$2; shift 2 ;;
    -h | --help) sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "try-installers: what is $1? (--help)" >&2; exit 2 ;;
    *) exe=$1; shift ;;
    esac
done

if [ -n "$build_first" ]; then
    . "$root/scripts/prepare.sh"
    cmake --build "$build" --target win32
else
    build=${LOCKMERE_BUILD_DIR:-$root/build}
fi
exe=${exe:-$build/win32/bin/LocmerSSgi_Setup.exe}
driver=$build/win32/bin/tests/try_installers.exe
prefix=${prefix:-$build/wineprefix/try-installers}
for f in "$exe" "$driver"; do
    [ -f "$f" ] || { echo "try-installers: $f is not built" >&2; exit 2; }
done
echo "try-installers: $exe, in the Wine prefix $prefix"

if [ -n "${DISPLAY:-}" ]; then
    echo "try-installers: the installers' windows show on $DISPLAY: complete them as a user would"
    [ -n "$timeout" ] && driver_args+=(--timeout "$timeout")
    exec "$root/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 "$driver" "$exe" "${driver_args[@]}"
fi

echo "try-installers: no display: the installers' windows show on a virtual screen where nobody can" \
     "answer them; the stand-ins are answered here, and an installer that waits for a person is ended" \
     "after ${timeout:-120} s (set DISPLAY to complete their windows yourself)"
driver_args+=(--answer-stand-ins --timeout "${timeout:-120}")
# Xvfb picks a free display itself and says which once it is ready for clients;
# the prefix is first used after that (a Wine tool run before would bind it to no display).
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
export DISPLAY=:$number
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
"$root/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 "$driver" "$exe" "${driver_args[@]}"
