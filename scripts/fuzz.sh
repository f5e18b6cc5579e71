#!/usr/bin/env bash
# fuzz.sh [RUNS [JOBS] | --smoke]: fuzzes the LZMA-alone decoder (build/fuzz/decode_fuzz,
# made by the normal build) for RUNS executions in all (default 10 million), shared
# by JOBS parallel jobs (default: the number of cores), or for one minute with
# --smoke, and prints the executions and findings. Findings land in build/fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LOCKMERE_BUILD_DIR:-$root/build}
fuzz=$build/fuzz
[ -x "$fuzz/decode_fuzz" ] || { echo "fuzz: build first (scripts/test.sh or cmake --build build)" >&2; exit 1; }

mkdir -p "$fuzz/corpus"
cd "$fuzz"
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:quarantine_size_mb=0
limits=(-rss_limit_mb=2048 -malloc_limit_mb=128 -timeout=20 -print_final_stats=1 -artifact_prefix="$fuzz/")
if [ "${1:-}" = --smoke ]; then
    exec ./decode_fuzz "${limits[@]}" -max_total_time=60 corpus seed
fi

runs=${1:-10000000}
jobs=${2:-$(nproc)}
rm -f fuzz-*.log
start=$(date +%s)
./decode_fuzz "${limits[@]}" -runs=$(( (runs + jobs - 1) / jobs )) -jobs="$jobs" -workers="$jobs" corpus seed \
    >/dev/null 2>&1 || true
seconds=$(( $(date +%s) - start ))
executed=$(cat fuzz-*.log | awk '/stat::number_of_executed_units/ {s += $NF} END {print s + 0}')
findings=$(ls "$fuzz" | grep -cE '^(crash|leak|timeout|oom)-' || true)
echo "fuzz: $executed executions in $seconds s by $jobs jobs; corpus $(ls corpus | wc -l) inputs; findings: $findings"
ls "$fuzz" | grep -E '^(crash|leak|timeout|oom)-' || true
[ "$findings" -eq 0 ]
