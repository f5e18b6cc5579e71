// rounds.exe ROUNDS COMMAND...: under Wine, runs each COMMAND (a command line; words
// that start with / are Unix paths, taken through Wine's Z: drive) once per round,
// every one as a fresh process, the order rotated from round to round so that none
// always runs first. Each command prints one number, its own measurement in ms;
// rounds.exe prints one line per round with those numbers in the commands' order
// (-1 for a command that printed none).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

static std::wstring windows_words(const char *command)
{
    std::wstring out;
    bool word_start = true;
    for (const char *c = command; *c; c++) {
        if (word_start && *c == '/') out += L"Z:";
        out.push_back(*c == '/' ? L'\\' : (wchar_t)*c);
        word_start = *c == ' ';
    }
    return out;
}

// The number the command printed on its standard output, or -1.
static double run_once(const std::wstring &command)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi;
    std::wstring line = command;
    const BOOL started = CreateProcessW(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    CloseHandle(write_end);
    std::string text;
    char buf[256];
    DWORD got;
    while (started && ReadFile(read_end, buf, sizeof buf, &got, NULL) && got > 0) text.append(buf, got);
    CloseHandle(read_end);
    if (!started) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return text.empty() ? -1 : atof(text.c_str());
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: rounds ROUNDS COMMAND...\n");
        return 2;
    }
    const int rounds = atoi(argv[1]), n = argc - 2;
    std::vector<std::wstring> commands;
    for (int i = 0; i < n; i++) commands.push_back(windows_words(argv[i + 2]));
    for (int r = 0; r < rounds; r++) {
        std::vector<double> ms(n);
        for (int k = 0; k < n; k++) {
            const int i = (r + k) % n;
            ms[i] = run_once(commands[i]);
        }
        for (int i = 0; i < n; i++) printf(i ? " %.2f" : "%.2f", ms[i]);
        printf("\n");
        fflush(stdout);
    }
    return 0;
}
