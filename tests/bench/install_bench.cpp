// install_bench.exe --probe DLL --log FILE --label LABEL NAME: under Wine, the
// launcher's install job run bare, in a console program of its own: no menu, no
// click, no check of its own file and no progress window, only install_payload of
// the MODULE resource NAME (BIGPROGRAM, DLLSPROGRAM, SMALLPROGRAM, HUGEPROGRAM: see
// CMakeLists.txt) with the decode's answering of sent messages as it ships. DLL
// (phase_probe.dll) is loaded into it first and times the phases as it does in
// the launcher (click_job.exe); prints the decode phase's ms (-1 on a failure) and
// appends to FILE one line: LABEL, the job's ms until the installer's first
// instruction (job=), its start (t_click=) and the probe's line.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "bench_stamp.h"
#include "phase_log.h"
#include "payload.h"

int main(int argc, char **argv)
{
    wchar_t name[64], probe[MAX_PATH];
    if (argc != 8 || strcmp(argv[1], "--probe") || strcmp(argv[3], "--log") || strcmp(argv[5], "--label") ||
        !MultiByteToWideChar(CP_ACP, 0, argv[7], -1, name, 64) ||
        !MultiByteToWideChar(CP_ACP, 0, argv[2], -1, probe, MAX_PATH)) {
        fprintf(stderr, "usage: install_bench --probe DLL --log FILE --label LABEL NAME\n");
        return 2;
    }
    wchar_t stamp[MAX_PATH], phase[MAX_PATH];
    start_stamp(stamp);
    start_phase_log(phase, true);
    SetEnvironmentVariableW(L"LOCKMERE_BENCH_DONE", NULL);
    if (!LoadLibraryW(probe)) {
        printf("-1\n");
        return 1;
    }
    const double t0 = now_ms();
    const int ran = install_payload(name, NULL, NULL);
    const double started = stamp_ms(stamp);
    DeleteFileW(stamp);
    const std::string line = read_phase_log(phase);
    DeleteFileW(phase);
    double decode = phase_value(line, "t_decode_end") - phase_value(line, "t_decode_start");
    if (!ran || started <= 0 || line.empty() || !(decode > 0)) decode = -1;
    else append_phase_line(argv[4], argv[6], started - t0, t0, line);
    printf("%.2f\n", decode);
    return decode > 0 ? 0 : 1;
}
