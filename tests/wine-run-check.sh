#!/usr/bin/env bash
# wine-run-check.sh ROOT PREFIX-ROOT PROGRAM: runs wine-run.sh on a GoogleTest
# program that misbehaves on request, and checks that a run passes only when the
# program ended by itself with every test run and passed: a failed test, a crash,
# an exit in the middle, a Wine server ended from
# outside and a hang ended by the timeout all fail, the hang with nothing left
# running; and that the entry's prefix is a copy whose registry is its own.
set -u
root=$1 prefixes=$2 program=$3
run=$root/tests/wine/wine-run.sh
prefix=$prefixes/harness
started=$prefixes/harness.started
fail() {
    echo "wine-run-check: $*"
    exit 1
}
attempt() {
    local fault=$1
    shift
    LOCKMERE_HARNESS_FAULT=$fault LOCKMERE_HARNESS_STARTED="Z:${started//\//\\}" \
        "$run" "$prefix" --gtest "$@" "$program" >"$prefixes/harness-$fault.log" 2>&1
}
"$run" "$prefix" --init || fail "no prefix"
booted_user=$(sha256sum <"$prefixes/.booted/user.reg")

attempt none --timeout 60 || { cat "$prefixes/harness-none.log"; fail "a program whose tests all passed failed"; }
grep -q "3 tests ran to their end" "$prefixes/harness-none.log" || fail "no count of the tests that ran"
for fault in fails crashes exits; do
    attempt "$fault" --timeout 60 && { cat "$prefixes/harness-$fault.log"; fail "a program that $fault passed"; }
    grep -q "wine-run: FAILED" "$prefixes/harness-$fault.log" || fail "no reason given for the program that $fault"
done

# The Wine server ended from outside while the program spins: Wine's own exit code is 0.
rm -f "$started"
attempt spins --timeout 60 &
pid=$!
for _ in $(seq 200); do [ -e "$started" ] && break; sleep 0.1; done
[ -e "$started" ] || fail "the spinning test did not start"
WINEPREFIX=$prefix wineserver -k
wait $pid && { cat "$prefixes/harness-spins.log"; fail "a program whose Wine server was ended passed"; }

# A hang: ended after its timeout, with every process of the prefix, and a failure;
# also for a program that is not a GoogleTest one.
for kind in --gtest ""; do
    rm -f "$started"
    LOCKMERE_HARNESS_FAULT=spins LOCKMERE_HARNESS_STARTED="Z:${started//\//\\}" \
        "$run" "$prefix" $kind --timeout 5 "$program" >"$prefixes/harness-hang.log" 2>&1 &&
        { cat "$prefixes/harness-hang.log"; fail "a hang passed (${kind:-not a GoogleTest run})"; }
    grep -q "timed out" "$prefixes/harness-hang.log" || { cat "$prefixes/harness-hang.log"; fail "a hang not told as one"; }
    WINEPREFIX=$prefix wineserver -k 2>/dev/null && fail "processes of the prefix left running after the timeout"
done

# The prefix is a copy: its registry its own, the booted prefix's unchanged.
for reg in system.reg user.reg userdef.reg; do
    [ "$(stat -c %h "$prefix/$reg")" -eq 1 ] || fail "$reg shared with another prefix"
done
[ "$(sha256sum <"$prefixes/.booted/user.reg")" = "$booted_user" ] || fail "the booted prefix's registry changed"
[ "$(stat -c %h "$prefix/drive_c/windows/system32/kernel32.dll")" -gt 1 ] || fail "the system's libraries copied, not linked"
echo "wine-run-check: a failed test, a crash, an exit in the middle, an ended Wine server and" \
     "hangs fail; the prefix is a copy with a registry of its own"
