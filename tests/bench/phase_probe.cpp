// phase_probe.dll: loaded into a launcher by click_job.exe (or by install_bench.exe
// into itself), it times the install job's phases and the calls the decode phase
// makes besides decoding, through the program's import table, and when the
// installer's process has been created writes one line of them to the file that
// LOCKMERE_PHASE_LOG names, as name=value pairs:
//   t_* moments in ms on bench_stamp.h's clock: check_open, check_close (the
//       launcher's check of its own file), hide (the menu hidden), folder (the job
//       folder named), setup_open, decode_start (the scratch file made),
//       decode_end (the scratch file rewound for the copy), reopen (setup.exe
//       opened read-only for the compare), create (CreateProcessW called);
//   n_*, ms_* calls and the ms spent in them during the decode phase: steps (the
//       writes of decoded bytes), peek (PeekMessageW), update (UpdateWindow),
//       invalidate (InvalidateRect), paint (BeginPaint to EndPaint), show (the
//       progress window made and shown), ticks (GetTickCount), map (MapDialogRect),
//       metrics (GetSystemMetrics); and check_peek, PeekMessageW while the
//       launcher checks its own file;
//   b_* bytes: packed (written to setup.exe before the decode), program (written to
//       the scratch file), moved_packed (written and read through setup.exe until
//       the decode ends), moved_program (the scratch file written and read, and
//       setup.exe written and read after the decode); ms_io, the ms inside those
//       ReadFile and WriteFile calls.
#include <windows.h>

#include <stdio.h>

#include "bench_stamp.h"
#include "iat_hook.h"

namespace {

struct Counter {
    long n;
    double ms;
};

struct Probe {
    double t_check_open, t_check_close, t_hide, t_folder, t_setup_open, t_decode_start, t_decode_end, t_reopen,
        t_create;
    HANDLE self, setup, scratch, reopened;
    int decoding;  // between the scratch file's creation and its rewind
    Counter steps, peek, update, invalidate, paint, show, ticks, map, metrics;
    Counter check_peek;  // PeekMessageW while the launcher checks its own file
    double paint_began;
    unsigned long long packed, program, moved_packed, moved_program;
    double ms_io;
    int written;
};

Probe g;

template <class F> struct Real {
    F fn;
};

Real<decltype(&CreateFileW)> real_create_file;
Real<decltype(&CloseHandle)> real_close_handle;
Real<decltype(&SetFilePointer)> real_set_file_pointer;
Real<decltype(&ReadFile)> real_read_file;
Real<decltype(&WriteFile)> real_write_file;
Real<decltype(&CreateProcessW)> real_create_process;
Real<decltype(&GetTempFileNameW)> real_get_temp_file_name;
Real<decltype(&GetTickCount)> real_get_tick_count;
Real<decltype(&PeekMessageW)> real_peek_message;
Real<decltype(&UpdateWindow)> real_update_window;
Real<decltype(&InvalidateRect)> real_invalidate_rect;
Real<decltype(&BeginPaint)> real_begin_paint;
Real<decltype(&EndPaint)> real_end_paint;
Real<decltype(&ShowWindow)> real_show_window;
Real<decltype(&CreateWindowExW)> real_create_window;
Real<decltype(&MapDialogRect)> real_map_dialog_rect;
Real<decltype(&GetSystemMetrics)> real_get_system_metrics;

// Times one call into `counter` while the decode runs, or when `on`.
struct Timed {
    Counter *c;
    double t0;
    explicit Timed(Counter *counter, bool on = g.decoding != 0) : c(on ? counter : NULL), t0(c ? now_ms() : 0) {}
    ~Timed()
    {
        if (c) {
            c->n++;
            c->ms += now_ms() - t0;
        }
    }
};

bool ends_with(const wchar_t *s, const wchar_t *tail)
{
    const int n = lstrlenW(s), m = lstrlenW(tail);
    return n >= m && lstrcmpiW(s + n - m, tail) == 0;
}

HANDLE WINAPI create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE tmpl)
{
    const double t = now_ms();
    HANDLE h = real_create_file.fn(name, access, share, sa, disposition, flags, tmpl);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) {
        g.self = h;
        g.t_check_open = t;
    } else if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
        g.scratch = h;
        g.t_decode_start = now_ms();
        g.decoding = 1;
    } else if (ends_with(name, L"\\setup.exe") && disposition == CREATE_NEW) {
        g.setup = h;
        g.t_setup_open = t;
    } else if (ends_with(name, L"\\setup.exe") && disposition == OPEN_EXISTING) {
        g.reopened = h;
        g.t_reopen = t;
    }
    return h;
}

BOOL WINAPI close_handle(HANDLE h)
{
    const BOOL ok = real_close_handle.fn(h);
    if (h == g.self && g.self) {
        g.t_check_close = now_ms();
        g.self = NULL;
    }
    return ok;
}

DWORD WINAPI set_file_pointer(HANDLE h, LONG low, PLONG high, DWORD method)
{
    if (h == g.scratch && g.decoding) {
        g.decoding = 0;
        g.t_decode_end = now_ms();
    }
    return real_set_file_pointer.fn(h, low, high, method);
}

BOOL WINAPI read_file(HANDLE h, LPVOID buf, DWORD size, LPDWORD got, LPOVERLAPPED o)
{
    const double t = now_ms();
    const BOOL ok = real_read_file.fn(h, buf, size, got, o);
    const unsigned long long n = ok && got ? *got : 0;
    const bool before_end = g.t_decode_end == 0;
    if (h == g.setup && before_end) g.moved_packed += n;
    else if (h == g.scratch || h == g.reopened) g.moved_program += n;
    else return ok;
    g.ms_io += now_ms() - t;
    return ok;
}

BOOL WINAPI write_file(HANDLE h, LPCVOID buf, DWORD size, LPDWORD put, LPOVERLAPPED o)
{
    const double t = now_ms();
    const bool decoding = g.decoding != 0;
    const BOOL ok = real_write_file.fn(h, buf, size, put, o);
    const unsigned long long n = ok && put ? *put : 0;
    if (h == g.setup && g.t_decode_start == 0) {
        g.packed += n;
        g.moved_packed += n;
    } else if (h == g.scratch && decoding) {
        g.program += n;
        g.moved_program += n;
        g.steps.n++;
    } else if (h == g.setup) {
        g.moved_program += n;
    } else {
        return ok;
    }
    g.ms_io += now_ms() - t;
    return ok;
}

void write_log()
{
    wchar_t path[MAX_PATH];
    if (g.written || !GetEnvironmentVariableW(L"LOCKMERE_PHASE_LOG", path, MAX_PATH)) return;
    g.written = 1;
    char line[2048];
    const Counter *c[] = {&g.steps, &g.peek,  &g.update,  &g.invalidate, &g.paint,
                          &g.show,  &g.ticks, &g.map, &g.metrics,    &g.check_peek};
    const char *names[] = {"steps", "peek", "update", "invalidate", "paint", "show", "ticks", "map", "metrics",
                           "check_peek"};
    int at = _snprintf(line, sizeof line,
                       "t_check_open=%.3f t_check_close=%.3f t_hide=%.3f t_folder=%.3f t_setup_open=%.3f "
                       "t_decode_start=%.3f t_decode_end=%.3f t_reopen=%.3f t_create=%.3f b_packed=%llu "
                       "b_program=%llu b_moved_packed=%llu b_moved_program=%llu ms_io=%.3f",
                       g.t_check_open, g.t_check_close, g.t_hide, g.t_folder, g.t_setup_open, g.t_decode_start,
                       g.t_decode_end, g.t_reopen, g.t_create, g.packed, g.program, g.moved_packed, g.moved_program,
                       g.ms_io);
    for (int i = 0; i < 10 && at > 0 && at < (int)sizeof line; i++) {
        const int n = _snprintf(line + at, sizeof line - at, " n_%s=%ld ms_%s=%.3f", names[i], c[i]->n, names[i],
                                c[i]->ms);
        at = n < 0 ? -1 : at + n;
    }
    if (at <= 0 || at >= (int)sizeof line) return;
    HANDLE f = real_create_file.fn(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD put;
    real_write_file.fn(f, line, (DWORD)at, &put, NULL);
    real_close_handle.fn(f);
}

BOOL WINAPI create_process(LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                           DWORD flags, LPVOID env, LPCWSTR cwd, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi)
{
    g.t_create = now_ms();
    const BOOL ok = real_create_process.fn(app, cmd, pa, ta, inherit, flags, env, cwd, si, pi);
    write_log();
    return ok;
}

UINT WINAPI get_temp_file_name(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out)
{
    if (lstrcmpW(prefix, L"lcm") == 0) g.t_folder = now_ms();
    return real_get_temp_file_name.fn(dir, prefix, unique, out);
}

DWORD WINAPI get_tick_count()
{
    Timed t(&g.ticks);
    return real_get_tick_count.fn();
}

BOOL WINAPI peek_message(LPMSG msg, HWND w, UINT lo, UINT hi, UINT remove)
{
    Timed t(g.self ? &g.check_peek : &g.peek, g.self || g.decoding);
    return real_peek_message.fn(msg, w, lo, hi, remove);
}

BOOL WINAPI update_window(HWND w)
{
    Timed t(&g.update);
    return real_update_window.fn(w);
}

BOOL WINAPI invalidate_rect(HWND w, const RECT *r, BOOL erase)
{
    Timed t(&g.invalidate);
    return real_invalidate_rect.fn(w, r, erase);
}

HDC WINAPI begin_paint(HWND w, LPPAINTSTRUCT ps)
{
    g.paint_began = now_ms();
    return real_begin_paint.fn(w, ps);
}

BOOL WINAPI end_paint(HWND w, const PAINTSTRUCT *ps)
{
    const BOOL ok = real_end_paint.fn(w, ps);
    if (g.decoding) {
        g.paint.n++;
        g.paint.ms += now_ms() - g.paint_began;
    }
    return ok;
}

BOOL WINAPI show_window(HWND w, int how)
{
    if (how == SW_HIDE && g.t_hide == 0) g.t_hide = now_ms();
    Timed t(how == SW_SHOWNA ? &g.show : NULL);
    return real_show_window.fn(w, how);
}

HWND WINAPI create_window(DWORD ex, LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int w, int h, HWND parent,
                          HMENU menu, HINSTANCE instance, LPVOID param)
{
    Timed t(&g.show);
    return real_create_window.fn(ex, cls, title, style, x, y, w, h, parent, menu, instance, param);
}

int WINAPI map_dialog_rect(HWND w, LPRECT r)
{
    Timed t(&g.map);
    return real_map_dialog_rect.fn(w, r);
}

int WINAPI get_system_metrics(int i)
{
    Timed t(&g.metrics);
    return real_get_system_metrics.fn(i);
}

template <class F> void hook(const char *dll, const char *name, Real<F> *real, F replacement)
{
    real->fn = (F)hook_import(dll, name, (void *)replacement);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    hook("kernel32.dll", "CreateFileW", &real_create_file, create_file);
    hook("kernel32.dll", "CloseHandle", &real_close_handle, close_handle);
    hook("kernel32.dll", "SetFilePointer", &real_set_file_pointer, set_file_pointer);
    hook("kernel32.dll", "ReadFile", &real_read_file, read_file);
    hook("kernel32.dll", "WriteFile", &real_write_file, write_file);
    hook("kernel32.dll", "CreateProcessW", &real_create_process, create_process);
    hook("kernel32.dll", "GetTempFileNameW", &real_get_temp_file_name, get_temp_file_name);
    hook("kernel32.dll", "GetTickCount", &real_get_tick_count, get_tick_count);
    hook("user32.dll", "PeekMessageW", &real_peek_message, peek_message);
    hook("user32.dll", "UpdateWindow", &real_update_window, update_window);
    hook("user32.dll", "InvalidateRect", &real_invalidate_rect, invalidate_rect);
    hook("user32.dll", "BeginPaint", &real_begin_paint, begin_paint);
    hook("user32.dll", "EndPaint", &real_end_paint, end_paint);
    hook("user32.dll", "ShowWindow", &real_show_window, show_window);
    hook("user32.dll", "CreateWindowExW", &real_create_window, create_window);
    hook("user32.dll", "MapDialogRect", &real_map_dialog_rect, map_dialog_rect);
    hook("user32.dll", "GetSystemMetrics", &real_get_system_metrics, get_system_metrics);
    // Every import the job needs must be there; the window calls may be absent (a console program).
    return real_create_file.fn && real_close_handle.fn && real_set_file_pointer.fn && real_read_file.fn &&
           real_write_file.fn && real_create_process.fn;
}
