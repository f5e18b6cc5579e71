#!/usr/bin/env bash
# Installs what is missing, builds the launcher with its default payloads and
# opens its menu under Wine: on your display when there is one, otherwise on a
# virtual screen, with a screenshot of the menu saved under the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/prepare.sh"
cmake --build "$build" --target win32

exe=$build/win32/bin/LocmerSSgi_Setup.exe
prefix=$build/wineprefix/run
echo "run: $exe"

if [ -n "${DISPLAY:-}" ]; then
    exec "$root/tests/wine/wine-run.sh" "$prefix" "$exe"
fi

# No display: a virtual one, a Wine desktop on it (so the menu has its frame),
# and a screenshot once the menu is up. The launcher runs until it is closed or
# this script is interrupted.
# Xvfb picks a free display itself and says which once it is ready for clients.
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
"$root/tests/wine/wine-run.sh" "$prefix" --init
"$root/tests/wine/wine-run.sh" "$prefix" explorer /desktop=Lockmere,1024x768 "$exe" &
launcher=$!
mkdir -p "$build/screenshots"
sleep 6
import -window root "$build/screenshots/run-menu.png" 2>/dev/null &&
    echo "run: the menu is open on a virtual screen; screenshot: $build/screenshots/run-menu.png"
echo "run: press Ctrl-C to end"
wait "$launcher" || true
