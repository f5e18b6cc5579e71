#!/usr/bin/env bash
# The launcher's figures beside their floors, on the code that ships, each measured
# in interleaved rounds (every program a fresh process, the order rotated from
# round to round) under Wine on one virtual desktop; each ratio is the median of
# the per-round ratios, with their least and greatest beside it:
#   the decode: the launcher's own i686 decoder against the SDK's one-call decode
#     at the i686 flags that suit it best (-Os, -O2, -O3), both from fresh memory,
#     and the same decoder built for size (-Os) against it; Debian's 7zz and
#     liblzma (xz) natively beside them, best of 5;
#   the install job as a user waits for it, from the click on the real menu's
#     install button until the installer's first instruction, against a floor
#     program that takes the same click on the same menu and does the least for
#     the same result (tests/bench/job_floor.cpp);
#   the launcher's decode phase against the same job run bare (no menu, no window),
#     both timed from inside by phase_probe.dll, with what else the decode phase
#     calls, where the job's milliseconds go from the click on and the bytes it
#     moves; and the longest broadcast sent to the launcher during a job;
#   the start until the menu shows, against a dialog with the same manifest and
#     the same eleven controls;
#   and the sizes, with the stub's section table.
# bench.sh [ROUNDS] (default 9). The load average is printed with each part: the
# machine may be shared.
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
desktop=1024x768
# A Windows program of the benchmark under Wine; Wine's own messages are left out.
run() {
    "$root/tests/wine/wine-run.sh" "$prefix" --desktop "$desktop" "$@" 2>/dev/null | tr -d '\r'
}
load() {
    echo "(load average $(cut -d' ' -f1-3 /proc/loadavg) at $(date +%H:%M:%S))"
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
# From phase_probe.dll's log on standard input, the lines of LABEL: the median of
# each figure that the awk expressions after it name (in the lines' own names).
phase_medians() {
    local label=$1
    shift
    awk -v label="$label" -v exprs="$*" '
        function median(v, n,   i, j, t) {
            for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        function value(e,   p, q) {
            if (e == "check") return k["t_check_close"] - k["t_check_open"]
            if (e == "to_check") return k["t_check_open"] - k["t_click"]
            if (e == "folder") return k["t_setup_open"] - (k["t_check_close"] ? k["t_check_close"] : k["t_click"])
            if (e == "write") return k["t_decode_start"] - k["t_setup_open"]
            if (e == "decode") return k["t_decode_end"] - k["t_decode_start"]
            if (e == "copy_compare") return k["t_create"] - k["t_decode_end"]
            if (e == "to_stamp") return k["job"] - (k["t_create"] - k["t_click"])
            if (e == "packed_moves") return k["b_moved_packed"] / k["b_packed"]
            if (e == "program_moves") return k["b_moved_program"] / k["b_program"]
            if (e == "copy_compare_per_mb") return (k["t_create"] - k["t_decode_end"]) / (k["b_program"] / 1e6)
            if (e == "io_per_mb") return k["ms_io"] / ((k["b_moved_packed"] + k["b_moved_program"]) / 1e6)
            if (e == "ui") return k["ms_update"] + k["ms_invalidate"] + k["ms_show"] + k["ms_map"] + k["ms_metrics"]
            return k[e]
        }
        $1 == label {
            delete k
            for (i = 2; i <= NF; i++) { split($i, kv, "="); k[kv[1]] = kv[2] }
            n++
            for (e = 1; e <= ne; e++) v[e, n] = value(name[e])
        }
        BEGIN { ne = split(exprs, name, " ") }
        END {
            for (e = 1; e <= ne; e++) {
                for (i = 1; i <= n; i++) w[i] = v[e, i]
                printf "%s%.2f", (e > 1 ? " " : ""), (n ? median(w, n) : -1)
            }
            printf "\n"
        }'
}

inputs=("$bench/small_program.lzma" "$bench/dlls_program.lzma" "$bench/big_program.lzma" "$bench/huge_program.lzma")
resources=(SMALLPROGRAM DLLSPROGRAM BIGPROGRAM HUGEPROGRAM)
builds=(small dlls big huge)
names=("450,440 B program" "7,438,344 B of system DLLs" "7,438,344 B incompressible" "64,000,000 B of system DLLs")
echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(wine --version)," \
     "$rounds rounds"
load
# A prefix made without the virtual desktop (by a run that asked for none first)
# would make every hide and close of a window wait 2 s: it is made again.
if [ -f "$prefix/.lockmere-ready" ] && ! grep -qF '[Software\\Wine\\Explorer\\Desktops]' "$prefix/user.reg"; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
fi
"$root/tests/wine/wine-run.sh" "$prefix" --desktop "$desktop" --init

echo
echo "== decode in memory: the shipped decoder against the SDK's one-call decode, both from fresh memory;"
echo "   the shipped decoder built with -Os against it as it ships (-O2)"
printf '%-28s %10s %10s %6s %7s %13s %7s %13s %9s %10s\n' "payload" "shipped ms" "SDK ms" "flags" "ratio" "(min - max)" \
    "-Os/-O2" "(min - max)" "7zz ms" "liblzma ms"
floor_flags=()
for i in "${!inputs[@]}"; do
    run "$bench/rounds.exe" "$rounds" "$bench/decode_shipped.exe ${inputs[$i]}" "$bench/decode_one_call_Os.exe ${inputs[$i]}" \
        "$bench/decode_one_call_O2.exe ${inputs[$i]}" "$bench/decode_one_call_O3.exe ${inputs[$i]}" \
        "$bench/decode_shipped_Os.exe ${inputs[$i]}" >"$bench/decode-$i.txt"
    # The floor: the flags whose median is least.
    best=2 best_ms=
    for col in 2 3 4; do
        ms=$(ratios "$col" "$col" <"$bench/decode-$i.txt" | cut -d' ' -f1)
        if [ -z "$best_ms" ] || awk "BEGIN{exit !($ms < $best_ms)}"; then best=$col best_ms=$ms; fi
    done
    flags=$(echo "Os O2 O3" | cut -d' ' -f$((best - 1)))
    floor_flags+=("$flags")
    read -r ours sdk ratio lo hi < <(ratios 1 "$best" <"$bench/decode-$i.txt")
    read -r _ _ os_ratio os_lo os_hi < <(ratios 5 1 <"$bench/decode-$i.txt")
    printf '%-28s %10s %10s %6s %7s %13s %7s %13s %9s %10s\n' "${names[$i]}" "$ours" "$sdk" "-$flags" "$ratio" \
        "($lo - $hi)" "$os_ratio" "($os_lo - $os_hi)" \
        "$(best_of_5 7zz e -so "${inputs[$i]}")" "$(best_of_5 xz --format=lzma -dc "${inputs[$i]}")"
done
echo "(ours and the SDK's: i686 under Wine; 7zz and liblzma: Debian's x86-64 builds, natively, as a user has them)"
load

echo
echo "== the install job as a user waits for it: from the click on the menu's install button until the"
echo "   installer's first instruction, against a program that takes the same click on the same menu and"
echo "   makes a fresh folder, decodes the resource in memory in one call, writes it once and starts it"
printf '%-28s %10s %10s %6s %7s %13s\n' "installer" "job ms" "floor ms" "flags" "ratio" "(min - max)"
for i in "${!inputs[@]}"; do
    read -r job floor ratio lo hi < <(run "$bench/rounds.exe" "$rounds" \
        "$bench/click_job.exe $bench/launcher-${builds[$i]}/LocmerSSgi_Setup.exe" \
        "$bench/click_job.exe $bench/job_floor_${builds[$i]}_${floor_flags[$i]}.exe" | ratios 1 2)
    printf '%-28s %10s %10s %6s %7s %13s\n' "${names[$i]}" "$job" "$floor" "-${floor_flags[$i]}" "$ratio" "($lo - $hi)"
done
load

echo
echo "== the launcher's decode phase (the scratch file made until it is rewound for the copy), against the"
echo "   same job run bare in a console program; both timed from inside, with the calls besides the decode"
phase=$bench/phase.txt
rm -f "$phase"
printf '%-28s %9s %9s %7s %13s %6s %14s %14s %9s\n' "installer" "launcher" "bare ms" "ratio" "(min - max)" "steps" \
    "peeks n / ms" "repaints n/ms" "window ms"
for i in "${!inputs[@]}"; do
    read -r ours bare ratio lo hi < <(run "$bench/rounds.exe" "$rounds" \
        "$bench/click_job.exe --probe $bench/phase_probe.dll --log $phase --label launcher-$i $bench/launcher-${builds[$i]}/LocmerSSgi_Setup.exe" \
        "$bench/install_bench.exe --probe $bench/phase_probe.dll --log $phase --label bare-$i ${resources[$i]}" | ratios 1 2)
    read -r steps peeks peek_ms updates ui_ms show_ms < <(phase_medians "launcher-$i" n_steps n_peek ms_peek n_update ui ms_show <"$phase")
    printf '%-28s %9s %9s %7s %13s %6.0f %14s %14s %9s\n' "${names[$i]}" "$ours" "$bare" "$ratio" "($lo - $hi)" "$steps" \
        "$(printf '%.0f / %.1f' "$peeks" "$peek_ms")" "$(printf '%.0f / %.1f' "$updates" "$(awk "BEGIN{print $ui_ms - $show_ms}")")" "$show_ms"
done
echo "(repaints: UpdateWindow, with the paint it makes, InvalidateRect and what the bar's size takes;"
echo " window: the progress window made and shown, once; the bare job's peeks: the same code, no window)"
echo
echo "== where the job's milliseconds go (medians of the rounds above, from the click; the bare job from its call)"
printf '%-38s %9s %8s %8s %8s %8s %9s %9s %10s\n' "installer" "to check" "check" "folder" "write" "decode" \
    "copy+cmp" "to stamp" "job ms"
for i in "${!inputs[@]}"; do
    for who in launcher bare; do
        read -r a b c d e f g h < <(phase_medians "$who-$i" to_check check folder write decode copy_compare to_stamp job <"$phase")
        [ "$who" = bare ] && a=- b=-
        printf '%-38s %9s %8s %8s %8s %8s %9s %9s %10s\n' "${names[$i]}, $who" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h"
    done
done
echo "(to check: the click, the menu hidden, the stated size; folder: its name, access list and creation;"
echo " write: setup.exe made and the packed payload written, the scratch file made; copy+cmp: the program"
echo " copied back, setup.exe reopened read-only and compared; to stamp: CreateProcessW until the installer runs)"
echo
echo "== the bytes the job moves through files, counted by the probe in the launcher"
printf '%-28s %13s %13s %16s %18s\n' "installer" "packed moves" "program moves" "copy+cmp ms/MB" "ms/MB in the calls"
for i in "${!inputs[@]}"; do
    read -r pm gm cpm iopm < <(phase_medians "launcher-$i" packed_moves program_moves copy_compare_per_mb io_per_mb <"$phase")
    printf '%-28s %13s %13s %16s %18s\n' "${names[$i]}" "$pm" "$gm" "$cpm" "$iopm"
done
echo "(moves: bytes written and read through setup.exe and the scratch file over the payload's packed and"
echo " unpacked size; copy+cmp ms per MB of the program; the last column: ms inside ReadFile and WriteFile"
echo " per MB they moved)"
echo
echo "== the longest of the broadcasts sent one after another while the launcher installs, from the click"
echo "   until the installer runs (WM_SETTINGCHANGE to every top-level window, plain SendMessageW)"
printf '%-28s %12s %12s\n' "installer" "median ms" "greatest ms"
for i in 1 3; do
    read -r median greatest < <(run "$bench/rounds.exe" "$(((rounds + 2) / 3))" \
        "$bench/click_job.exe --broadcast $bench/launcher-${builds[$i]}/LocmerSSgi_Setup.exe" |
        sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)], v[NR]}')
    printf '%-28s %12s %12s\n' "${names[$i]}" "$median" "$greatest"
done
load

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
# Little-endian unsigned numbers of N bytes at OFFSET of FILE.
u() { od -An -t "u$3" -j "$2" -N "$3" "$1" | tr -d ' '; }
# The section table of a PE file, as its headers state it: name, size in memory, size in the file.
sections() {
    local pe count table
    pe=$(u "$1" 60 4)
    count=$(u "$1" $((pe + 6)) 2)
    table=$((pe + 24 + $(u "$1" $((pe + 20)) 2)))
    for ((s = 0; s < count; s++)); do
        local at=$((table + 40 * s))
        printf '%s %s %s\n' "$(dd if="$1" bs=1 skip="$at" count=8 status=none | tr -d '\0')" \
            "$(u "$1" $((at + 8)) 4)" "$(u "$1" $((at + 16)) 4)"
    done
}
echo "== sizes"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe with its payloads" "$(stat -c %s "$exe")"
printf '%-48s %10s bytes\n' "LocmerSSgi_Setup.exe without payloads (the stub)" "$(stat -c %s "$bare")"
printf '  %-46s %10s %10s\n' "the stub's sections" "in memory" "in file"
while read -r name virtual raw; do
    printf '  %-46s %10s %10s\n' "$name" "$virtual" "$raw"
done < <(sections "$bare")
printf '%-48s %10s bytes\n' "the two packed payloads" "$(cat "$build"/win32/payloads/*.lzma | wc -c)"
load
