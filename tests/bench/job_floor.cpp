// job_floor_PAYLOAD_FLAGS.exe: the least a program must do for what the install
// job does once its main install button is clicked, timed by click_job.exe as the
// launcher is. It shows the launcher's own menu template, linked with the very
// resources of the bench launcher it stands beside (manifest, template, the same
// payload resource), and on the click makes a fresh folder, decodes the payload
// from where the loader mapped it with the SDK's one-call decode (compiled with
// FLAGS), writes it as setup.exe with one write and starts it with CreateProcessW.
// It waits for the installer, removes what it made and takes the next command.
#include <windows.h>

#include <stdlib.h>

#include "lzma_alone.h"
#include "mem_streams.h"
#include "resource_ids.h"

static void install(void)
{
    wchar_t temp[MAX_PATH], folder[MAX_PATH], program[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wsprintfW(folder, L"%sfloor%lu", temp, GetCurrentProcessId());
    wsprintfW(program, L"%s\\setup.exe", folder);

    bool ok = CreateDirectoryW(folder, NULL) != 0;
    HRSRC found = FindResourceW(NULL, PAYLOAD_MAIN, PAYLOAD_TYPE);
    const unsigned char *packed = found ? (const unsigned char *)LockResource(LoadResource(NULL, found)) : NULL;
    const DWORD packed_size = found ? SizeofResource(NULL, found) : 0;
    ok = ok && packed && packed_size > LZMA_ALONE_HEADER_SIZE;
    const size_t size = ok ? (size_t)lzma_alone_stated_size(packed) : 0;
    unsigned char *out = ok ? (unsigned char *)malloc(size) : NULL;  // untouched until the decode writes it
    SizeT out_len = size, in_len = packed_size - LZMA_ALONE_HEADER_SIZE;
    ELzmaStatus status;
    const ISzAlloc alloc = plain_heap();
    ok = out && LzmaDecode(out, &out_len, packed + LZMA_ALONE_HEADER_SIZE, &in_len, packed, LZMA_ALONE_PROPS_SIZE,
                           LZMA_FINISH_END, &status, &alloc) == SZ_OK;
    HANDLE file = ok ? CreateFileW(program, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL) : INVALID_HANDLE_VALUE;
    DWORD put = 0;
    ok = file != INVALID_HANDLE_VALUE && WriteFile(file, out, (DWORD)out_len, &put, NULL) && put == out_len;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ok = ok && CreateProcessW(program, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    if (ok) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    free(out);
    DeleteFileW(program);
    RemoveDirectoryW(folder);
}

static INT_PTR CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wparam) == IDC_INSTALL_MAIN) install();
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) DestroyWindow(window);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    HWND menu = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_SETUP_MENU), NULL, proc, 0);
    if (!menu) return 1;
    ShowWindow(menu, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (IsDialogMessageW(menu, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
