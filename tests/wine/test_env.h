// The environment variables through which the tests talk to the programs they
// start (the launcher passes its environment on to the installer unchanged):
// one name each, for the tests and for the programs that read them.
#ifndef LOCKMERE_TESTS_WINE_TEST_ENV_H
#define LOCKMERE_TESTS_WINE_TEST_ENV_H

// The names the launcher and the tests share: its mutex, windows and files.
#include "launcher_names.h"

// The test installer (test_installer.cpp).
static const wchar_t kRecordVar[] = L"LOCKMERE_TEST_RECORD";        // file to append its record to
static const wchar_t kHoldVar[] = L"LOCKMERE_TEST_HOLD";            // event to wait for before it exits
static const wchar_t kExitCodeVar[] = L"LOCKMERE_TEST_EXIT_CODE";   // exit code to end with
static const wchar_t kCrashVar[] = L"LOCKMERE_TEST_CRASH";          // end as a crash does
static const wchar_t kBroadcastVar[] = L"LOCKMERE_TEST_BROADCAST";  // broadcast WM_SETTINGCHANGE
static const wchar_t kSelfOpensVar[] = L"LOCKMERE_TEST_SELF_OPENS";  // record what it does to its own file
static const wchar_t kChildVar[] = L"LOCKMERE_TEST_CHILD";          // a helper to leave running
static const wchar_t kLeaveVar[] = L"LOCKMERE_TEST_LEAVE";          // leave files of its own in its folder
static const wchar_t kMarkSelfVar[] = L"LOCKMERE_TEST_MARK_SELF";   // mark its own file for the restart
// What it leaves in its folder with kLeaveVar.
static const wchar_t kLeftFile[] = L"data.bin";
static const wchar_t kLeftFolder[] = L"parts";
// Set by that helper (folder_user.cpp) once it holds the installer's folder; and
// set by the test when a helper that lives on may end.
static const wchar_t kChildReadyEvent[] = L"LockmereTestChildReady";
static const wchar_t kChildReleaseEvent[] = L"LockmereTestChildRelease";

// The event that gate.dll holds the Detail workers at.
static const wchar_t kDetailGateEvent[] = L"LockmereDetailGate";

// The libraries loaded into the launcher: where each writes what it saw.
static const wchar_t kPlantedLogVar[] = L"LOCKMERE_PLANTED_LOG";
static const wchar_t kProbeLogVar[] = L"LOCKMERE_PROBE_LOG";
static const wchar_t kGateLogVar[] = L"LOCKMERE_GATE_LOG";

// The test disks that with-small-disk.sh mounts.
static const wchar_t kSmallDiskVar[] = L"LOCKMERE_SMALL_DISK";
static const wchar_t kReadOnlyDiskVar[] = L"LOCKMERE_READONLY_DISK";
static const wchar_t kFatDiskVar[] = L"LOCKMERE_FAT_DISK";
static const wchar_t kNoRoomDiskVar[] = L"LOCKMERE_NO_ROOM_DISK";

#endif
