#!/usr/bin/env bash
# smoke.sh SOURCE BUILD: the benchmark's click harness (click_job.exe, with
# phase_probe.dll loaded into the launcher) on a launcher whose payload is the bench
# installer padded to 16,000,000 bytes that do not compress, about a second of
# decode. From the click on the menu the installer runs and stamps; while the
# decode runs, messages sent to the launcher are answered at most every 10 ms and
# at least every 100 ms, the progress window is repainted at most every 50 ms and,
# once shown, at least once, and broadcasts sent one after another all the while
# each come back within half the decode. The bounds scale with the decode's own
# time, so a loaded machine decodes slowly, not wrongly.
set -euo pipefail
src=$1
build=$2
bench=$build/win32/bench
prefix=$build/wineprefix/bench-smoke
log=$bench/smoke-phase.txt
rm -f "$log"
"$src/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 --init
"$src/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 "$bench/click_job.exe" --probe "$bench/phase_probe.dll" \
    --log "$log" --label smoke --broadcast "$bench/launcher-smoke/LocmerSSgi_Setup.exe" 2>/dev/null | tr -d '\r'
[ -s "$log" ] || { echo "bench_smoke: no figures: the job or the probe failed"; exit 1; }
awk '
    { for (i = 2; i <= NF; i++) { split($i, kv, "="); k[kv[1]] = kv[2] } }
    END {
        decode = k["t_decode_end"] - k["t_decode_start"]
        printf "job %.1f ms from the click until the installer ran; decode %.1f ms in %d steps\n", k["job"], decode, k["n_steps"]
        printf "answers of sent messages: %d (%.1f ms); repaints: %d (%.1f ms); window made and shown: %d calls\n",
               k["n_peek"], k["ms_peek"], k["n_update"], k["ms_update"], k["n_show"]
        printf "longest broadcast: %.1f ms\n", k["broadcast"]
        bad = 0
        if (!(k["job"] > 0) || !(decode > 0)) { print "FAIL: no job or no decode timed"; bad = 1 }
        if (k["n_peek"] > decode / 10 + 2) { print "FAIL: sent messages answered more often than every 10 ms"; bad = 1 }
        if (k["n_peek"] < decode / 100) { print "FAIL: sent messages answered less often than every 100 ms"; bad = 1 }
        if (k["n_update"] > decode / 50 + 2) { print "FAIL: the progress window repainted more often than every 50 ms"; bad = 1 }
        if (k["n_show"] > 0 && k["n_update"] < 1) { print "FAIL: the progress window shown but never repainted"; bad = 1 }
        if (!(k["broadcast"] < decode / 2)) { print "FAIL: a broadcast waited half the decode or more"; bad = 1 }
        if (k["n_show"] == 0) print "note: the progress window did not show during the decode; the repaint bound proves less"
        exit bad
    }' "$log"
