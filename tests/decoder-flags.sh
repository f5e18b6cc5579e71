#!/usr/bin/env bash
# decoder-flags.sh COMPILE-COMMANDS: the Windows build's LZMA decoder (the SDK's
# LzmaDec.c and our decode loop, lzma_alone.cpp) is compiled for speed: the last
# optimisation flag of each of their compile commands is -O2 or -O3, not -Os.
set -euo pipefail
commands=$1
[ -f "$commands" ] || { echo "decoder-flags: no $commands"; exit 1; }
status=0
for object in lzma_sdk_decoder.dir/ lzma_alone.dir/lzma_alone.cpp; do
    line=$(grep -F "\"command\"" "$commands" | grep -F "$object" | head -n 1 || true)
    if [ -z "$line" ]; then
        echo "decoder-flags: no compile command for $object"
        status=1
        continue
    fi
    last=$(grep -oE '(^| )-O[0-3sz]( |$)' <<<"$line" | tail -n 1 | tr -d ' ')
    echo "decoder-flags: $object is compiled with $last"
    case "$last" in
        -O2 | -O3) ;;
        *) echo "decoder-flags: $object must be compiled for speed"; status=1 ;;
    esac
done
exit $status
