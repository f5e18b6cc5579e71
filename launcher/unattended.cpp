// Installs and extracts without the menu, and the boxes the command line shows.
#include "unattended.h"

#include "failure_box.h"
#include "no_modal.h"
#include "payload.h"
#include "progress.h"
#include "resource_ids.h"
#include "run_log.h"
#include "self_check.h"

enum { CAPTION_CAPACITY = 128, BOX_TEXT_CAPACITY = 2048 };

int station_is_visible(void)
{
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags;
    DWORD size = 0;
    // A station that cannot be read is taken as the user's: a box there shows.
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &size)) return 1;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void show_text_box(UINT id, UINT icon)
{
    wchar_t text[BOX_TEXT_CAPACITY], caption[CAPTION_CAPACITY];
    text[0] = 0;
    caption[0] = 0;
    LoadStringW(GetModuleHandleW(NULL), id, text, BOX_TEXT_CAPACITY);  // missing: stays empty
    LoadStringW(GetModuleHandleW(NULL), IDS_EDITION_TITLE, caption, CAPTION_CAPACITY);
    MessageBoxW(NULL, text, caption, MB_OK | icon | MB_SETFOREGROUND);
}

static void log_check(DWORD error)
{
    if (error) run_log(L"self-check: failed, error %u", (unsigned)error);
    else run_log(L"self-check: the launcher's file is as built");
}

DWORD install_unattended(HWND menu, int payload_kind, int ui, const wchar_t *tail)
{
    const wchar_t *payload = payload_kind == PAYLOAD_IS_SERVICE ? PAYLOAD_SERVICE : PAYLOAD_MAIN;
    const int button = payload_kind == PAYLOAD_IS_SERVICE ? IDC_INSTALL_SERVICE : IDC_INSTALL_MAIN;
    wchar_t caption[CAPTION_CAPACITY];
    caption[0] = 0;
    GetWindowTextW(GetDlgItem(menu, button), caption, CAPTION_CAPACITY);  // a longer caption is cut
    run_log(L"install %s without the menu", payload);
    // The hidden menu still answers sent messages while the job waits: none of them
    // may start a modal loop that would keep the run from ending.
    begin_install_guard(menu);

    Progress progress;
    progress_begin(&progress, menu, caption, payload_stated_size(payload));
    progress.hidden = ui == UI_QUIET;
    const LzmaAloneProgress check_observer = progress_check_observer(&progress);
    OwnFileVerdict verdict = {0, 0};
    InstallFailure failure;
    failure.folder[0] = 0;
    failure.error = verify_own_file(&verdict, &check_observer);
    log_check(failure.error);
    InstallRequest request = {tail, 0};
    if (!failure.error) {
        const InstallObserver observer = progress_observer(&progress);
        install_payload_with(payload, &request, &observer, &failure);
    }
    progress_end(&progress);
    end_install_guard();

    // What stays is tried once and marked: an unattended run does not wait out the tries.
    end_leftovers();
    clean_earlier_job_folders();
    if (failure.error) {
        if (ui == UI_FULL) show_failure(menu, caption, &failure);
        return failure.error;
    }
    return request.exit_code;
}

DWORD extract_unattended(const wchar_t *dir)
{
    OwnFileVerdict verdict = {0, 0};
    DWORD error = verify_own_file(&verdict, NULL);
    log_check(error);
    if (!error) error = extract_payloads(dir);
    return error;
}
