#!/usr/bin/env bash
# with-screenshot.sh PNG WxH COMMAND...: runs COMMAND (a Wine test) with
# LOCKMERE_SCREENSHOT=PNG; when the test writes PNG.ready, the Wine desktop (WxH at
# the screen's top left) is saved to PNG, and PNG.done tells the test to go on.
# Wine's own screen capture cannot see other processes' windows; each such test
# has an X server of its own so that no other test's window is in the picture.
set -u
png=$1 size=$2
shift 2
rm -f "$png" "$png.ready" "$png.done"

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
export DISPLAY=:$number
trap 'kill $xvfb 2>/dev/null' EXIT
export LOCKMERE_SCREENSHOT=$png
"$@" &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
    if [ -f "$png.ready" ]; then
        sleep 0.5
        import -window root -crop "$size+0+0" +repage "$png" || echo "with-screenshot: no screenshot taken" >&2
        touch "$png.done"
        break
    fi
    sleep 0.2
done
wait "$test_pid"
rc=$?
rm -f "$png.ready" "$png.done"
exit $rc
