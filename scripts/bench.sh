#!/usr/bin/env bash
# The launcher's figures beside their floors, in one run, on the code that ships:
#   the decode: the launcher's own i686 decoder under Wine against the SDK's
#     one-call decode at the i686 flags that suit it best (-Os, -O2, -O3), with
#     Debian's 7zz and liblzma (xz) on the same inputs natively;
#   the install job until the installer runs, against the best decode plus the file
#     I/O the job must do plus starting the program;
#   the start until the menu shows, against a dialog with the same manifest and
#     the same eleven controls;
#   and the sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/prepare.sh" >/dev/null
cmake --build "$build" >/dev/null
cmake --build "$build/win32" --target bench_programs >/dev/null

bench=$build/win32/bench
prefix=$build/wineprefix/bench
# A Windows program of the benchmark under Wine; Wine's own messages are left out.
run() {
    if [ -n "${DISPLAY:-}" ]; then "$root/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 "$@"
    else xvfb-run -a -s "-screen 0 1024x768x24" "$root/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 "$@"; fi \
        2>/dev/null | tr -d '\r'
}
# Milliseconds of the best of 5 runs of a native command.
best_of_5() {
    local best=
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null
        t1=$(date +%s%N)
        local ms=$(( (t1 - t0) / 100000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    printf '%d.%d' $((best / 10)) $((best % 10))
}

inputs=("$bench/big_program.lzma" "$bench/dlls_program.lzma" "$bench/small_program.lzma")
names=("7,438,344 B incompressible" "7,438,344 B of system DLLs" "450,440 B program")
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version)"
"$root/tests/wine/wine-run.sh" "$prefix" --init

echo
echo "== decode in memory, best of 5: the shipped decoder against the SDK's one-call decode"
mapfile -t shipped < <(run "$bench/decode_shipped.exe" "${inputs[@]}" | awk '{print $1}')
declare -A one_call
for flags in Os O2 O3; do
    mapfile -t times < <(run "$bench/decode_one_call_$flags.exe" "${inputs[@]}" | awk '{print $1}')
    for i in 0 1 2; do one_call[$flags,$i]=${times[$i]}; done
done
printf '%-28s %10s %10s %8s %7s %10s %10s\n' "payload" "shipped ms" "SDK ms" "(flags)" "ratio" "7zz ms" "liblzma ms"
floor_decode=()
for i in 0 1 2; do
    best_flags=Os
    for flags in O2 O3; do
        if awk "BEGIN{exit !(${one_call[$flags,$i]} < ${one_call[$best_flags,$i]})}"; then best_flags=$flags; fi
    done
    best=${one_call[$best_flags,$i]}
    floor_decode+=("$best")
    seven=$(best_of_5 7zz e -so "${inputs[$i]}")
    xz=$(best_of_5 xz --format=lzma -dc "${inputs[$i]}")
    printf '%-28s %10s %10s %8s %7.3f %10s %10s\n' "${names[$i]}" "${shipped[$i]}" "$best" "(-$best_flags)" \
        "$(awk "BEGIN{print ${shipped[$i]} / $best}")" "$seven" "$xz"
done
echo "(ours and the SDK's: i686 under Wine; 7zz and liblzma: Debian's x86-64 builds, natively, as a user has them)"

echo
echo "== the install job until the installer runs, against its floor (median of 9)"
run "$bench/install_bench.exe" "${floor_decode[@]}"

echo
echo "== start until the menu shows, against the same menu with nothing of the launcher's own work (median of 15)"
run "$bench/startup_bench.exe" "$build/win32/bin/LocmerSSgi_Setup.exe" "$bench/menu_floor.exe"

echo
exe=$build/win32/bin/LocmerSSgi_Setup.exe
bare=$bench/without-payloads/LocmerSSgi_Setup.exe
section() { i686-w64-mingw32-size -A "$1" | awk -v s="$2" '$1 == s {print $2}'; }
echo "== sizes"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe with its payloads" "$(stat -c %s "$exe")"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe without payloads" "$(stat -c %s "$bare")"
printf '%-48s %10s bytes\n' "  its code (.text)" "$(section "$bare" .text)"
printf '%-48s %10s bytes\n' "  its resources (.rsrc)" "$(section "$bare" .rsrc)"
printf '%-48s %10s bytes\n' "  its imports (.idata)" "$(section "$bare" .idata)"
printf '%-48s %10s bytes\n' "the two packed payloads" "$(cat "$build"/win32/payloads/*.lzma | wc -c)"
