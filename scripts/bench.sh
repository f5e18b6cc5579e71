#!/usr/bin/env bash
# The launcher's figures beside their floors, on the code that ships, each measured
# in interleaved rounds (every program a fresh process, the order rotated from
# round to round) under Wine on one virtual desktop; each ratio is the median of
# the per-round ratios, with their least and greatest beside it:
#   the decode: the launcher's own i686 decoder against the SDK's one-call decode
#     at the i686 flags that suit it best (-Os, -O2, -O3), both from fresh memory;
#     Debian's 7zz and liblzma (xz) natively beside them, best of 5;
#   the install job until the installer runs, against the least a program must do
#     for the same result (job_floor.cpp);
#   the start until the menu shows, against a dialog with the same manifest and
#     the same eleven controls;
#   and the sizes, with the stub's sections.
# bench.sh [ROUNDS] (default 9).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# One X server and one virtual desktop for the whole run.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
. "$root/scripts/prepare.sh" >/dev/null
cmake --build "$build" >/dev/null
cmake --build "$build/win32" --target bench_programs >/dev/null
rounds=${1:-9}

bench=$build/win32/bench
prefix=$build/wineprefix/bench
# A Windows program of the benchmark under Wine; Wine's own messages are left out.
run() {
    "$root/tests/wine/wine-run.sh" "$prefix" --desktop 1024x768 "$@" 2>/dev/null | tr -d '\r'
}
# Milliseconds of the best of 5 runs of a native command.
best_of_5() {
    local best=
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null
        t1=$(date +%s%N)
        local ms=$(((t1 - t0) / 100000))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    printf '%d.%d' $((best / 10)) $((best % 10))
}
# From rounds.exe's lines on standard input: the median time of column A and of
# column B, and the median, least and greatest of the per-round ratios A/B.
ratios() {
    awk -v a="$1" -v b="$2" '
        function median(v, n,   i, j, t) {
            for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        $a > 0 && $b > 0 { n++; ta[n] = $a; tb[n] = $b; r[n] = $a / $b; if (n == 1 || r[n] < lo) lo = r[n]; if (n == 1 || r[n] > hi) hi = r[n] }
        END { if (!n) { print "- - - - -"; exit } printf "%.1f %.1f %.3f %.3f %.3f\n", median(ta, n), median(tb, n), median(r, n), lo, hi }'
}

inputs=("$bench/small_program.lzma" "$bench/dlls_program.lzma" "$bench/big_program.lzma" "$bench/huge_program.lzma")
resources=(SMALLPROGRAM DLLSPROGRAM BIGPROGRAM HUGEPROGRAM)
names=("450,440 B program" "7,438,344 B of system DLLs" "7,438,344 B incompressible" "64,000,000 B of system DLLs")
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version)," \
     "$rounds rounds"
"$root/tests/wine/wine-run.sh" "$prefix" --init

echo
echo "== decode in memory: the shipped decoder against the SDK's one-call decode, both from fresh memory"
printf '%-28s %10s %10s %6s %7s %13s %9s %10s\n' "payload" "shipped ms" "SDK ms" "flags" "ratio" "(min - max)" "7zz ms" "liblzma ms"
floor_flags=()
for i in "${!inputs[@]}"; do
    run "$bench/rounds.exe" "$rounds" "$bench/decode_shipped.exe ${inputs[$i]}" "$bench/decode_one_call_Os.exe ${inputs[$i]}" \
        "$bench/decode_one_call_O2.exe ${inputs[$i]}" "$bench/decode_one_call_O3.exe ${inputs[$i]}" >"$bench/decode-$i.txt"
    # The floor: the flags whose median is least.
    best=2 best_ms=
    for col in 2 3 4; do
        ms=$(ratios "$col" "$col" <"$bench/decode-$i.txt" | cut -d' ' -f1)
        if [ -z "$best_ms" ] || awk "BEGIN{exit !($ms < $best_ms)}"; then best=$col best_ms=$ms; fi
    done
    flags=$(echo "Os O2 O3" | cut -d' ' -f$((best - 1)))
    floor_flags+=("$flags")
    read -r ours sdk ratio lo hi < <(ratios 1 "$best" <"$bench/decode-$i.txt")
    printf '%-28s %10s %10s %6s %7s %13s %9s %10s\n' "${names[$i]}" "$ours" "$sdk" "-$flags" "$ratio" "($lo - $hi)" \
        "$(best_of_5 7zz e -so "${inputs[$i]}")" "$(best_of_5 xz --format=lzma -dc "${inputs[$i]}")"
done
echo "(ours and the SDK's: i686 under Wine; 7zz and liblzma: Debian's x86-64 builds, natively, as a user has them)"

echo
echo "== the install job until the installer runs, against the least a program must do for the same result"
printf '%-28s %10s %10s %6s %7s %13s\n' "installer" "job ms" "floor ms" "flags" "ratio" "(min - max)"
for i in "${!inputs[@]}"; do
    read -r job floor ratio lo hi < <(run "$bench/rounds.exe" "$rounds" "$bench/install_bench.exe ${resources[$i]}" \
        "$bench/job_floor_${floor_flags[$i]}.exe ${resources[$i]}" | ratios 1 2)
    printf '%-28s %10s %10s %6s %7s %13s\n' "${names[$i]}" "$job" "$floor" "-${floor_flags[$i]}" "$ratio" "($lo - $hi)"
done

echo
echo "== start until the menu shows, against the same menu with nothing of the launcher's own work"
printf '%-28s %10s %10s %6s %7s %13s\n' "program" "ms" "floor ms" "" "ratio" "(min - max)"
read -r ours floor ratio lo hi < <(run "$bench/startup_bench.exe" "$((rounds * 2))" "$build/win32/bin/LocmerSSgi_Setup.exe" \
    "$bench/menu_floor.exe" | ratios 1 2)
printf '%-28s %10s %10s %6s %7s %13s\n' "LocmerSSgi_Setup.exe" "$ours" "$floor" "" "$ratio" "($lo - $hi)"

echo
echo "== decoder memory (native x86-64 build of the same driver): peak heap against the dictionary it needs"
"$build/bench/decode_bench" --heap "${inputs[@]}"

echo
exe=$build/win32/bin/LocmerSSgi_Setup.exe
bare=$bench/without-payloads/LocmerSSgi_Setup.exe
section() { i686-w64-mingw32-size -A "$1" | awk -v s="$2" '$1 == s {print $2}'; }
echo "== sizes"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe with its payloads" "$(stat -c %s "$exe")"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe without payloads (the stub)" "$(stat -c %s "$bare")"
for s in .text .data .rdata .idata .rsrc .reloc; do
    printf '%-48s %10s bytes\n' "  $s" "$(section "$bare" "$s")"
done
printf '%-48s %10s bytes\n' "the two packed payloads" "$(cat "$build"/win32/payloads/*.lzma | wc -c)"
