#!/usr/bin/env bash
# The launcher's figures beside its peers, in one run: the decoder natively against
# the SDK's one-call decode and liblzma; under Wine the install job until the
# installer runs against the file I/O it cannot avoid, and the start-up until the
# menu shows against a minimal dialog program; and the launcher's sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/prepare.sh" >/dev/null
cmake --build "$build" >/dev/null
cmake --build "$build/win32" --target bench_programs >/dev/null

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version)"
echo
echo "== decode, natively (best of 5)"
"$build/bench/decode_bench"
echo
prefix=$build/wineprefix/bench
"$root/tests/wine/wine-run.sh" "$prefix" --init
run() {
    if [ -n "${DISPLAY:-}" ]; then "$root/tests/wine/wine-run.sh" "$prefix" "$@"
    else xvfb-run -a -s "-screen 0 1024x768x24" "$root/tests/wine/wine-run.sh" "$prefix" "$@"; fi
}
echo "== the install job until the installer runs, under Wine (median of 5)"
run "$build/win32/bench/install_bench.exe"
echo
echo "== start until the window shows, under Wine (median of 7)"
run "$build/win32/bench/startup_bench.exe" "$build/win32/bin/LocmerSSgi_Setup.exe" \
    "$build/win32/bench/minimal_dialog.exe"
echo
exe=$build/win32/bin/LocmerSSgi_Setup.exe
text=$(i686-w64-mingw32-size -A "$exe" | awk '$1 == ".text" {print $2}')
echo "== sizes"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe with its payloads" "$(stat -c %s "$exe")"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe without payloads" "$(stat -c %s "$build/win32/bench/without-payloads/LocmerSSgi_Setup.exe")"
printf '%-48s %10s bytes\n' "its code (.text)" "$text"
printf '%-48s %10s bytes\n' "the two packed payloads" "$(cat "$build"/win32/payloads/*.lzma | wc -c)"
