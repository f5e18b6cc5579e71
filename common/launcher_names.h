// The names that the launcher and whoever looks at it from outside (a second
// launcher, the tests) must agree on, stated once.
#ifndef LOCKMERE_COMMON_LAUNCHER_NAMES_H
#define LOCKMERE_COMMON_LAUNCHER_NAMES_H

// The single-instance mutex: in the Administrators' private namespace from Vista
// on, in the session's local namespace before or where that cannot be made.
static const wchar_t kMutexName[] = L"LocmerMenu_Mutex";
// A property of the menu window: a second launcher finds the menu by it, whatever
// the title's language.
static const wchar_t kMenuMark[] = L"LocmerMenu_Window";
// The progress window's class, by which a second launcher finds it.
static const wchar_t kProgressClass[] = L"LocmerSSgi_Progress";
// The job folder's name: the prefix, JOB_FOLDER_DIGITS upper-case hex digits from
// the system's random generator, the suffix.
static const wchar_t kJobFolderPrefix[] = L"lcm";
enum { JOB_FOLDER_DIGITS = 8 };
static const wchar_t kJobFolderSuffix[] = L".tmp";
// GetTempFileNameW's prefix for the decoder's scratch file in the job folder.
static const wchar_t kScratchPrefix[] = L"UAS";
// The installers' names in the folder that /extract= names.
static const wchar_t kExtractedMain[] = L"lockmere-setup.exe";
static const wchar_t kExtractedService[] = L"ravaruriri-setup.exe";
// The installer's name in the job folder.
static const wchar_t kSetupName[] = L"setup.exe";

#endif
