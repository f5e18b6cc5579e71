#!/usr/bin/env bash
# try-installers.sh ROOT BUILD PREFIX SHIPS-STAND-INS: scripts/try-installers.sh,
# without building, against the default build's stand-ins (each installer ran
# from its job folder, ended with 0, the folder went) and against test builds
# where it must not report success: a stand-in that nobody answers, an installer
# that ends with 3 and leaves a file of its own in its folder, and a missing payload.
set -u
root=$1 build=$2 prefix=$3 ships=$4
try=$root/scripts/try-installers.sh
failed=0

# run NAME EXPECTED-EXIT-CODE TEXT... -- ARGS...: the script's exit code, and each
# TEXT as many times as it is given.
run() {
    local name=$1 expected=$2
    shift 2
    local texts=()
    while [ "$1" != -- ]; do texts+=("$1"); shift; done
    shift
    local out code
    # Never waits for a person: a stand-in left unanswered fails the run.
    out=$("$try" --no-build --prefix "$prefix" --timeout 60 "$@" 2>&1)
    code=$?
    printf '%s\n' "$out" | sed "s/^/[$name] /"
    if [ "$code" -ne "$expected" ]; then
        echo "[$name] FAILED: exit code $code, not $expected"
        failed=1
    fi
    local text
    for text in $(printf '%s\n' "${texts[@]}" | sort -u | tr ' ' '\001'); do
        text=${text//$'\001'/ }
        local want have
        want=$(printf '%s\n' "${texts[@]}" | grep -cxF -- "$text")
        have=$(printf '%s\n' "$out" | grep -cF -- "$text")
        if [ "$want" -ne "$have" ]; then
            echo "[$name] FAILED: \"$text\" $have times, not $want"
            failed=1
        fi
    done
}

if [ "$ships" = 1 ]; then
    run stand-ins 0 \
        "the installer ran: " "the installer ran: " \
        "its process started from the job folder lcm" "its process started from the job folder lcm" \
        "shows \"Lockmere Setup (stand-in)\"" "shows \"RAV Aruriri Setup (stand-in)\"" \
        "its exit code: 0 (0x00000000)" "its exit code: 0 (0x00000000)" \
        "the job folder went" "the job folder went" \
        "the launcher ended with 0" "2 of 2 installers ran, ended and left no job folder" \
        -- --answer-stand-ins "$build/win32/bin/LocmerSSgi_Setup.exe"
    # A stand-in that nobody answers stands for an installer that waits for a person.
    run unanswered 1 \
        "the installer ran: " "shows \"Lockmere Setup (stand-in)\"" \
        "the installer still runs after 3 s: nobody answered its windows in that time; ended here" \
        "its exit code: 1 (0x00000001)" "the job folder went" \
        "0 of 1 installers ran, ended and left no job folder" \
        -- --button main --timeout 3 "$build/win32/bin/LocmerSSgi_Setup.exe"
else
    echo "try-installers: this build carries the release engineer's installers: the stand-ins' run is skipped"
fi
LOCKMERE_TEST_EXIT_CODE=3 LOCKMERE_TEST_LEAVE=1 run exit-3-and-leaves 1 \
    "the installer ran: " "its process started from the job folder lcm" "its exit code: 3 (0x00000003)" \
    "the job folder stays after 2 s, holding: " "data.bin" \
    "0 of 1 installers ran, ended and left no job folder" \
    -- --button main --folder-wait 2 "$build/win32/bin/tests/launcher/LocmerSSgi_Setup.exe"
run missing-payload 1 \
    "the installer did not run; the launcher says: Resource name not found." "0 of 1 installers ran, ended and left no job folder" \
    -- --button service "$build/win32/bin/tests/fault-missing/LocmerSSgi_Setup.exe"
exit $failed
