// A GoogleTest program that misbehaves on request (LOCKMERE_HARNESS_FAULT), for
// the check of wine-run.sh (tests/wine-run-check.sh): each way must fail its run.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

namespace {

int *volatile g_nowhere;  // NULL

TEST(Harness, First) {}

TEST(Harness, MisbehavesOnRequest)
{
    char fault[32] = "";
    GetEnvironmentVariableA("LOCKMERE_HARNESS_FAULT", fault, sizeof fault);
    // Tells the check that the test is running (it may then end the Wine server).
    char started[MAX_PATH] = "";
    if (GetEnvironmentVariableA("LOCKMERE_HARNESS_STARTED", started, sizeof started) && started[0]) {
        HANDLE f = CreateFileA(started, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    if (!strcmp(fault, "fails")) ADD_FAILURE() << "as asked";
    if (!strcmp(fault, "crashes")) *g_nowhere = 1;
    if (!strcmp(fault, "exits")) ExitProcess(0);
    if (!strcmp(fault, "spins")) for (volatile unsigned i = 0;; i = i + 1) {}
}

TEST(Harness, Last) {}

}  // namespace
