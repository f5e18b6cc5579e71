// Starts the rest of its command line from a process whose token is not elevated,
// as an unelevated program of the user would start the launcher, and ends with
// the child's exit code (an error of its own: 0xE000000x).
//   limited_parent.exe PROGRAM [ARGUMENTS]
// Under Wine every process runs with an elevated token whose linked token is the
// limited one: started with an elevated token, it starts itself again with the
// linked one, and that copy starts the program.
#include <windows.h>

#include <wchar.h>

static const wchar_t *after_program_name(const wchar_t *line)
{
    if (*line == L'"') {
        line++;
        while (*line && *line != L'"') line++;
        if (*line) line++;
    } else {
        while (*line && *line != L' ' && *line != L'\t') line++;
    }
    while (*line == L' ' || *line == L'\t') line++;
    return line;
}

static DWORD wait_for(PROCESS_INFORMATION *pi)
{
    CloseHandle(pi->hThread);
    DWORD code = 0xE0000003;
    if (WaitForSingleObject(pi->hProcess, 180000) == WAIT_OBJECT_0) GetExitCodeProcess(pi->hProcess, &code);
    CloseHandle(pi->hProcess);
    return code;
}

int wmain(void)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return (int)0xE0000001;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!elevation.TokenIsElevated) {
        // The copy with the limited token: the program's parent.
        static wchar_t rest[32768];
        lstrcpynW(rest, after_program_name(GetCommandLineW()), 32768);
        if (!CreateProcessW(NULL, rest, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return (int)0xE0000002;
        return (int)wait_for(&pi);
    }
    TOKEN_LINKED_TOKEN linked = {};
    HANDLE primary = NULL;
    if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size) ||
        !DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, NULL, SecurityImpersonation, TokenPrimary, &primary))
        return (int)0xE0000004;
    static wchar_t again[32768];
    lstrcpynW(again, GetCommandLineW(), 32768);
    if (!CreateProcessAsUserW(primary, NULL, again, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return (int)0xE0000005;
    return (int)wait_for(&pi);
}
