#!/usr/bin/env bash
# with-screenshot.sh DIR SUFFIX WxH COMMAND...: runs COMMAND (a Wine test) with
# LOCKMERE_SCREENSHOT_DIR=DIR and LOCKMERE_SCREENSHOT_SUFFIX=SUFFIX. Whenever the
# test writes DIR/NAME-SUFFIX.png.ready, the Wine desktop (WxH at the screen's top
# left) is saved to DIR/NAME-SUFFIX.png, and NAME-SUFFIX.png.done tells the test
# to go on. Wine's own screen capture cannot see other processes' windows; each
# such test has an X server of its own so that no other test's window is in the picture.
# The test's requests go through a folder of this run's own inside DIR (the test
# sees it as DIR), so that runs with the same SUFFIX at once (the shards of an
# entry) each shoot their own screen.
set -u
dir=$1 suffix=$2 size=$3
shift 3
mkdir -p "$dir"
work=$(mktemp -d "$dir/.requests-$suffix.XXXXXX") || exit 1

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
export DISPLAY=:$number
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export LOCKMERE_SCREENSHOT_DIR=$work LOCKMERE_SCREENSHOT_SUFFIX=$suffix
"$@" &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
    for ready in "$work"/*-"$suffix".png.ready; do
        [ -e "$ready" ] || continue
        request=${ready%.ready}
        png=$dir/${request##*/}
        sleep 0.5
        import -window root -crop "$size+0+0" +repage "$png" || echo "with-screenshot: no screenshot $png" >&2
        rm -f "$ready"
        touch "$request.done"
    done
    sleep 0.2
done
wait "$test_pid"
rc=$?
exit $rc
