#!/usr/bin/env bash
# fuzz.sh [RUNS [JOBS] | --minutes M [JOBS] | --smoke]: fuzzes the LZMA-alone decoder
# (build/fuzz/decode_fuzz, made by the normal build) against the SDK's one-call
# decode, for RUNS executions in all (default 10 million) or for M minutes, shared
# by JOBS parallel jobs (default: the number of cores), or for one minute with
# --smoke, and prints the executions and findings. Findings land in build/fuzz/.
# LOCKMERE_FUZZ_HEAP_MB raises the target's cap on one block of the decoder's heap
# (default 0.5 MiB), so that larger dictionaries are taken: 32 lets 16 MiB ones in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LOCKMERE_BUILD_DIR:-$root/build}
fuzz=$build/fuzz
[ -x "$fuzz/decode_fuzz" ] || { echo "fuzz: build first (scripts/test.sh or cmake --build build)" >&2; exit 1; }

mkdir -p "$fuzz/corpus"
cd "$fuzz"
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:quarantine_size_mb=0
heap_mb=${LOCKMERE_FUZZ_HEAP_MB:-0}
# libFuzzer's own malloc limit stays above the target's cap and the one-call decode's probabilities.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=$(( heap_mb + 128 )) -timeout=20 -print_final_stats=1
        -artifact_prefix="$fuzz/")
if [ "${1:-}" = --smoke ]; then
    exec ./decode_fuzz "${limits[@]}" -max_total_time=60 corpus seed
fi

if [ "${1:-}" = --minutes ]; then
    [ -n "${2:-}" ] || { echo "fuzz: --minutes needs a number" >&2; exit 2; }
    budget=(-max_total_time=$(( $2 * 60 )))
    jobs=${3:-$(nproc)}
else
    runs=${1:-10000000}
    jobs=${2:-$(nproc)}
    budget=(-runs=$(( (runs + jobs - 1) / jobs )))
fi
rm -f fuzz-*.log
start=$(date +%s)
./decode_fuzz "${limits[@]}" "${budget[@]}" -jobs="$jobs" -workers="$jobs" corpus seed >/dev/null 2>&1 || true
seconds=$(( $(date +%s) - start ))
executed=$(cat fuzz-*.log | awk '/stat::number_of_executed_units/ {s += $NF} END {print s + 0}')
# The coverage and features each job reached last, the most of them, and its peak memory.
cov=$(cat fuzz-*.log | awk '/ cov: / {for (i = 1; i < NF; i++) if ($i == "cov:" && $(i + 1) > m) m = $(i + 1)} END {print m + 0}')
ft=$(cat fuzz-*.log | awk '/ ft: / {for (i = 1; i < NF; i++) if ($i == "ft:" && $(i + 1) > m) m = $(i + 1)} END {print m + 0}')
rss=$(cat fuzz-*.log | awk '/stat::peak_rss_mb/ {if ($NF > m) m = $NF} END {print m + 0}')
findings=$(ls "$fuzz" | grep -cE '^(crash|leak|timeout|oom)-' || true)
echo "fuzz: $executed executions in $seconds s by $jobs jobs ($(( executed / (seconds > 0 ? seconds : 1) )) exec/s);" \
     "cov $cov, ft $ft; corpus $(ls corpus | wc -l) inputs; peak rss ${rss} MB per job;" \
     "heap cap $([ "$heap_mb" -gt 0 ] && echo "$heap_mb MiB" || echo "0.5 MiB"); findings: $findings"
ls "$fuzz" | grep -E '^(crash|leak|timeout|oom)-' || true
[ "$findings" -eq 0 ]
