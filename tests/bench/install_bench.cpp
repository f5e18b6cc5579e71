// install_bench.exe NAME: under Wine, one install job of the MODULE resource NAME
// (BIGPROGRAM, DLLSPROGRAM, SMALLPROGRAM, HUGEPROGRAM: see CMakeLists.txt), from
// its start until the installer's process runs, in ms on standard output (the
// installer writes the moment it started to LOCKMERE_BENCH_STAMP). rounds.exe runs
// it in turns with job_floor.exe, each in a process of its own.
#include <windows.h>

#include <stdio.h>

#include "bench_stamp.h"
#include "payload.h"

int main(int argc, char **argv)
{
    wchar_t name[64];
    if (argc != 2 || !MultiByteToWideChar(CP_ACP, 0, argv[1], -1, name, 64)) return 2;
    wchar_t stamp[MAX_PATH];
    start_stamp(stamp);
    const double t0 = now_ms();
    const int ran = install_payload(name, NULL, NULL);
    const double started = stamp_ms(stamp);
    DeleteFileW(stamp);
    printf("%.2f\n", ran && started > 0 ? started - t0 : -1.0);
    return ran ? 0 : 1;
}
